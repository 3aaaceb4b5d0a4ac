// TRole: the users of a role ("setemp_role", "setemp_roleStream").
#include <algorithm>

#include "BatchInsert.h"
#include "CommandDb.h"
#include "IdList.h"
#include "JsonArgs.h"
#include "Role.h"
#include "base/TextUtils.h"

namespace {
constexpr size_t kRowsPerStatement = 500;

std::vector<int64_t> RecIds(const TUserIDArrType& Recs) {
  std::vector<int64_t> ids;
  ids.reserve(Recs.size());
  for (const TUserIDRec& r : Recs) ids.push_back(r.id);
  return ids;
}

// Both the JSON and the stream command store users through here. IGNORE lets a row that meets a
// unique key be skipped instead of failing the whole list.
void InsertUsers(TCommandDb& db, const std::vector<int64_t>& Users, int64_t RoleId, int64_t CompanyId) {
  TBatchInsert insert(db, "INSERT IGNORE INTO emp_role (userid, roleid, companyid) VALUES ", 3, kRowsPerStatement);
  for (int64_t u : Users) insert.Add({u, RoleId, CompanyId});
  insert.Flush();
}
}  // namespace

// The manager's scope, not the companyid of the request, decides how far the delete reaches: a
// manager of company 0 clears the users' roles everywhere, a manager of company 3 clears those of
// company 3.
void TRole::DeleteAllRolesOfUsers(TCommandDb& db, const std::vector<int64_t>& Users) const {
  if (FScope.AllCompanies())
    ExecInLists(db, "DELETE FROM emp_role WHERE userid IN ", Users, "");
  else
    ExecInLists(db, "DELETE FROM emp_role WHERE companyid = ? AND userid IN ", Users, "", {int64_t{FScope.CompanyId}});
}

std::string TRole::setemp_role(const std::string& Json) {
  const TJson o = ParseJson(Json);
  std::vector<int64_t> users;
  if (!o.is_object() || !ReadIdArray(o, "user", "u", users)) return kFailText;
  const int tag = JsonInt(o, "tag"), dtag = JsonInt(o, "dtag");
  const int64_t company = JsonInt(o, "companyid"), role = JsonInt(o, "roleid");
  if (tag < 1 || tag > 3) return kSuccessText;
  TCommandDb db(FEnv, FScope, true);
  db.RequireCompany(company);
  // Tag 3 with dtag 2 removes roles whatever their id, so the request's role is not used and needs
  // no check.
  if (tag != 3 || dtag == 1) RequireRoles(db, {role});
  // The order matters: role and company fill the two placeholders ahead of the user id list.
  const TDbParams key{role, company};
  // Tag 2 deletes the listed users' rows here and inserts them again below; users of the role who
  // are not listed keep it.
  if (tag == 2 || (tag == 3 && dtag == 1))
    ExecInLists(db, "DELETE FROM emp_role WHERE roleid = ? AND companyid = ? AND userid IN ", users, "", key);
  if (tag != 3) InsertUsers(db, users, role, company);
  if (tag == 3 && dtag == 2) DeleteAllRolesOfUsers(db, users);
  db.Commit();
  return kSuccessText;
}

TUserIDArrType TRole::ReadUserIDRecs(std::string_view Content) {
  TUserIDArrType recs;
  // A stream that cannot be read throws instead of returning a text; setemp_roleStream calls this
  // before it opens its transaction.
  if (!ReadUserIDRecStream(Content, recs)) throw EAdminError(kFailText);
  return recs;
}

void TRole::InsertEmpRoles(TCommandDb& db, const TUserIDArrType& Recs, int64_t RoleId, int64_t CompanyId) {
  InsertUsers(db, RecIds(Recs), RoleId, CompanyId);
}

// A DTag other than 1 or 2 deletes nothing.
void TRole::DeleteEmpRolesFromRecs(TCommandDb& db, const TUserIDArrType& Recs, int64_t RoleId, int64_t CompanyId, int DTag) {
  if (DTag == 1)
    ExecInLists(db, "DELETE FROM emp_role WHERE roleid = ? AND companyid = ? AND userid IN ", RecIds(Recs), "",
                {RoleId, CompanyId});
  else if (DTag == 2)
    DeleteAllRolesOfUsers(db, RecIds(Recs));
}

std::string TRole::setemp_roleStream(const std::string& Json, std::string_view Content) {
  // Blank JSON text or empty content counts as nothing to do, whereas text that is not a JSON
  // object fails.
  if (TrimString(Json).empty() || Content.empty()) return kSuccessText;
  const TJson o = ParseJson(Json);
  if (!o.is_object()) return kFailText;
  const TUserIDArrType recs = ReadUserIDRecs(Content);
  if (recs.empty()) return kSuccessText;
  const int tag = JsonInt(o, "tag"), dtag = JsonInt(o, "dtag");
  const int64_t company = JsonInt(o, "companyid"), role = JsonInt(o, "roleid");
  if (tag < 1 || tag > 3) return kSuccessText;
  TCommandDb db(FEnv, FScope, true);
  db.RequireCompany(company);
  if (tag != 3 || dtag == 1) RequireRoles(db, {role});
  // Tags 1 and 2 both add the users without a delete first.
  if (tag == 3)
    DeleteEmpRolesFromRecs(db, recs, role, company, dtag);
  else
    InsertEmpRoles(db, recs, role, company);
  db.Commit();
  return kSuccessText;
}
