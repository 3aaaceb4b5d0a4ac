// TRole: the limits of a role ("RoleRightLimit").
#include "BatchInsert.h"
#include "CommandDb.h"
#include "JsonArgs.h"
#include "Role.h"
#include "log/SysLog.h"

namespace {
constexpr const char* kLimitInsert = "INSERT INTO role_limit (id, roleid, companyid, rvalue, type) VALUES ";
}

TJson TRole::RoleRightLimit(const TJson& Heads) {
  const int action = JsonInt(Heads, "action");
  const int64_t role = JsonInt(Heads, "roleid"), company = JsonInt(Heads, "companyid");
  if (action == 0) return ReadRoleRightLimit(role, company);
  if (action == 1) return WriteRoleRightLimit(role, company, JsonInt(Heads, "type"), JsonText(Heads, "limit"));
  return NewJsonObject();
}

TJson TRole::ReadRoleRightLimit(int64_t RoleId, int64_t CompanyId) {
  TCommandDb db(FEnv, FScope, false);
  db.RequireCompany(CompanyId);
  RequireRoles(db, {RoleId});
  TDbResult r = db.Open("SELECT rvalue FROM role_limit WHERE roleid = ? AND companyid = ? ORDER BY id", {RoleId, CompanyId});
  TJson list = NewJsonArray();
  for (size_t i = 0; i < r.RowCount(); ++i) list.push_back(r.Text(i, 0));
  return list;
}

TJson TRole::WriteRoleRightLimit(int64_t RoleId, int64_t CompanyId, int64_t Type, const std::string& Limit) {
  TJson state = {{"state", kFailText}};
  if (Limit.empty()) return state;
  const TJson limits = ParseJson(Limit);
  if (!limits.is_array()) return state;
  // The elements are checked before the transaction opens, so get<std::string>() below cannot meet
  // another type and a bad list leaves the stored limits alone.
  for (const TJson& e : limits)
    if (!e.is_string()) return state;
  TCommandDb db(FEnv, FScope, true);
  db.RequireCompany(CompanyId);
  RequireRoles(db, {RoleId});
  // The scope checks stay outside the try, so their refusal reaches the caller as an exception,
  // while an EDbError or EAdminError from here on is logged and answered as kFailText in "state".
  try {
    // The new list replaces the old one; an empty array just clears it.
    db.Exec("DELETE FROM role_limit WHERE roleid = ? AND companyid = ?", {RoleId, CompanyId});
    TBatchInsert insert(db, kLimitInsert, 5);
    // A new id is drawn for each limit, and ReadRoleRightLimit sorts by that id when it lists
    // them.
    for (const TJson& e : limits) insert.Add({int64_t{db.NewId(6)}, RoleId, CompanyId, e.get<std::string>(), Type});
    insert.Flush();
    db.Commit();
    // Set after Commit has returned, so success is not answered for work that could still roll
    // back.
    state["state"] = kSuccessText;
  } catch (const EDbError& e) {
    SysLog().LogByTime(std::string("WriteRoleRightLimit Error:") + e.what() + " sql: " + kLimitInsert);
  } catch (const EAdminError& e) {
    SysLog().LogByTime(std::string("WriteRoleRightLimit Error:") + e.what());
  }
  return state;
}
