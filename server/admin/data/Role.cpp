/*
 * Answers the console's role requests: the read methods wrap a query's rows as JSON or a user id
 * stream, the change methods parse the JSON, check the manager's scope and then write. Checks
 * share the TCommandDb of the statements that follow and come first, so a refusal is thrown before
 * a row is touched. RequireCompany judges the company named in the request, while RequireRoles
 * judges where the roles themselves are stored. Methods that open a transaction must reach Commit
 * for their work to stay.
 */
#include "Role.h"

#include "BatchInsert.h"
#include "CommandDb.h"
#include "IdList.h"
#include "JsonArgs.h"
#include "base/TextUtils.h"
#include "db/Common.h"

namespace {
/// {"<Name>": [row objects of trimmed texts]}.
std::string RowsAnswer(const char* Name, const TDbResult& r) {
  TJson rows = NewJsonArray(), last;
  Tcommon::getQryInfoToObj(r, rows, last);
  return JsonToAscii(TJson{{Name, rows}});
}
}  // namespace

void TRole::RequireRoles(TCommandDb& db, const std::vector<int64_t>& RoleIds) const {
  if (FScope.AllCompanies() || RoleIds.empty()) return;
  // Counts how many of the ids are roles of the manager's company: for {4, 7} with 7 in another
  // company the count is 1 against a size of 2, and the command is refused. An unknown role id is
  // refused the same way. The comparison expects distinct ids.
  const int64_t n = CountInLists(db, "SELECT COUNT(DISTINCT roleid) FROM role WHERE companyid = ? AND roleid IN ", RoleIds, "",
                                 {int64_t{FScope.CompanyId}});
  if (n != static_cast<int64_t>(RoleIds.size())) throw EAdminError(kNoRightText);
}

std::string TRole::getright(const std::string& CompanyId) {
  const int64_t eid = ParseIdOr(CompanyId, 0);
  TCommandDb db(FEnv, FScope, false);
  if (eid != 0) db.RequireCompany(eid);  // company 0 holds the catalogue every company shares
  return RowsAnswer("right", db.Open("SELECT rightid, caption, companyid, des FROM rights WHERE companyid = ? "
                                     "ORDER BY sortnumber, rightid",
                                     {eid}));
}

std::string TRole::getrole(const std::string& CompanyId) {
  const int64_t eid = ParseIdOr(CompanyId, 0);
  TCommandDb db(FEnv, FScope, false);
  db.RequireCompany(eid);
  if (eid == 0) return RowsAnswer("roles", db.Open("SELECT roleid, caption, companyid, des FROM role ORDER BY roleid"));
  return RowsAnswer("roles",
                    db.Open("SELECT roleid, caption, companyid, des FROM role WHERE companyid = ? ORDER BY roleid", {eid}));
}

std::string TRole::getrole_right_info(const std::string& RoleId, const std::string& CompanyId) {
  const int64_t eid = ParseIdOr(CompanyId, 0), role = ParseIdOr(RoleId, 0);
  TCommandDb db(FEnv, FScope, false);
  db.RequireCompany(eid);
  // The role is not checked separately: the companyid filter keeps the rows to the company that
  // passed RequireCompany, so a role without rows there gives an empty list.
  return RowsAnswer("role_right", db.Open("SELECT roleid, rightid, companyid FROM role_right WHERE roleid = ? AND companyid = ? "
                                          "ORDER BY rightid",
                                          {role, eid}));
}

std::string TRole::getemp_role(const std::string& UserId, const std::string& CompanyId) {
  const int64_t eid = ParseIdOr(CompanyId, 0), user = ParseIdOr(UserId, 0);
  TCommandDb db(FEnv, FScope, false);
  db.RequireCompany(eid);
  // The company is taken from the role's own row, not from emp_role, and the inner join leaves out
  // assignments whose role no longer exists.
  return RowsAnswer("emp_role", db.Open("SELECT e.userid, e.roleid, r.caption, r.companyid FROM emp_role e "
                                        "JOIN role r ON r.roleid = e.roleid WHERE e.userid = ? AND r.companyid = ? "
                                        "ORDER BY e.roleid",
                                        {user, eid}));
}

std::string TRole::getrightsbyroleid(const std::string& RoleId) {
  const int64_t role = ParseIdOr(RoleId, 0);
  TCommandDb db(FEnv, FScope, false);
  // No company is named in this request, so the role itself must be checked.
  RequireRoles(db, {role});
  return RowsAnswer("right", db.Open("SELECT rightid, caption, companyid, des FROM rights WHERE rightid IN "
                                     "(SELECT rightid FROM role_right WHERE roleid = ?) ORDER BY sortnumber, rightid",
                                     {role}));
}

std::string TRole::getroleinfobyright(int32_t RightId, int32_t CompanyId) {
  TCommandDb db(FEnv, FScope, false);
  db.RequireCompany(CompanyId);
  return RowsAnswer("roles", db.Open("SELECT DISTINCT roleid FROM role_right WHERE rightid = ? AND companyid = ? ORDER BY roleid",
                                     {int64_t{RightId}, int64_t{CompanyId}}));
}

namespace {
// Shared by the JSON and the stream answer, so both select the same users in the same order. The
// EXISTS test leaves out users who have no row in deptemp.
constexpr const char* kRoleUsersSql =
    "SELECT DISTINCT e.userid FROM emp_role e WHERE e.roleid = ? AND e.companyid = ? "
    "AND EXISTS (SELECT 1 FROM deptemp d WHERE d.userid = e.userid) ORDER BY e.userid";
}

std::string TRole::GetUsersByRoleId(int32_t RoleId, int32_t CompanyId) {
  TCommandDb db(FEnv, FScope, false);
  db.RequireCompany(CompanyId);
  return RowsAnswer("role_user", db.Open(kRoleUsersSql, {int64_t{RoleId}, int64_t{CompanyId}}));
}

std::string TRole::GetUsersByRoleIdStream(int32_t RoleId, int32_t CompanyId) {
  TCommandDb db(FEnv, FScope, false);
  db.RequireCompany(CompanyId);
  TDbResult r = db.Open(kRoleUsersSql, {int64_t{RoleId}, int64_t{CompanyId}});
  std::vector<int32_t> ids;
  ids.reserve(r.RowCount());
  for (size_t i = 0; i < r.RowCount(); ++i) ids.push_back(static_cast<int32_t>(r.Int(i, 0)));
  return WriteUserIDStream(ids);
}

std::string TRole::setrole(const std::string& Json) {
  const TJson o = ParseJson(Json);
  if (!o.is_object()) return kFailText;
  const int tag = JsonInt(o, "tag");
  const int64_t company = JsonInt(o, "companyid"), role = JsonInt(o, "roleid");
  // Tag 3 deletes from four tables and needs the transaction; tags 1 and 2 change data with a
  // single statement.
  TCommandDb db(FEnv, FScope, tag == 3);
  if (tag == 1) {
    db.RequireCompany(company);
    // Without an id source the id is -1, so the insert is skipped and the caller gets "-1".
    const int32_t id = FEnv.Ids ? FEnv.Ids->NextId(5) : -1;
    if (id <= 0) return "-1";
    db.Exec("INSERT INTO role (roleid, caption, companyid, des) VALUES (?, ?, ?, ?)",
            {int64_t{id}, JsonText(o, "caption"), company, JsonText(o, "des")});
    return std::to_string(id);
  }
  if (tag == 2) {
    db.RequireCompany(company);
    RequireRoles(db, {role});
    db.Exec("UPDATE role SET caption = ?, des = ? WHERE companyid = ? AND roleid = ?",
            {JsonText(o, "caption"), JsonText(o, "des"), company, role});
  } else if (tag == 3) {
    // The companyid of the request plays no part in a delete; the role's stored company decides.
    RequireRoles(db, {role});
    for (const char* table : {"role", "role_right", "role_limit", "emp_role"})
      db.Exec(std::string("DELETE FROM ") + table + " WHERE roleid = ?", {role});
    db.Commit();
  }
  // A tag outside 1 to 3 also ends here, with nothing changed.
  return kSuccessText;
}

std::string TRole::setrole_right_info(const std::string& Json) {
  const TJson o = ParseJson(Json);
  std::vector<int64_t> rights;
  if (!o.is_object() || !ReadIdArray(o, "rights", "rightid", rights)) return kFailText;
  const int tag = JsonInt(o, "tag");
  const int64_t company = JsonInt(o, "companyid"), role = JsonInt(o, "roleid");
  if (tag < 1 || tag > 3) return kSuccessText;
  TCommandDb db(FEnv, FScope, true);
  db.RequireCompany(company);
  RequireRoles(db, {role});
  // The delete clears the role's whole set of rights in this company. Tag 2 then stores the new
  // list: {1, 2} with rights [1, 3] becomes {1, 3}, and an empty list leaves none. Tag 1 skips the
  // delete and adds to what is there.
  if (tag == 2 || (tag == 3 && !rights.empty()))
    db.Exec("DELETE FROM role_right WHERE roleid = ? AND companyid = ?", {role, company});
  if (tag != 3) {
    TBatchInsert insert(db, "INSERT IGNORE INTO role_right (roleid, rightid, companyid) VALUES ", 3);
    for (int64_t right : rights) insert.Add({role, right, company});
    // Sends the rows still held in the batch, so it has to precede Commit.
    insert.Flush();
  }
  db.Commit();
  return kSuccessText;
}

std::string TRole::UpdateRoleUser(const std::string& Json) {
  const TJson o = ParseJson(Json);
  std::vector<int64_t> roles;
  if (!o.is_object() || !ReadIdArray(o, "roletable", "roleid", roles)) return kFailText;
  const int64_t company = JsonInt(o, "companyid"), user = JsonInt(o, "userid");
  TCommandDb db(FEnv, FScope, true);
  db.RequireCompany(company);
  RequireRoles(db, roles);
  // Replaces the user's roles in this company: an empty list leaves the user with none, and rows
  // under other companies stay.
  db.Exec("DELETE FROM emp_role WHERE userid = ? AND companyid = ?", {user, company});
  TBatchInsert insert(db, "INSERT IGNORE INTO emp_role (userid, roleid, companyid) VALUES ", 3);
  for (int64_t role : roles) insert.Add({user, role, company});
  insert.Flush();
  db.Commit();
  return kSuccessText;
}
