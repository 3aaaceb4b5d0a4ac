/*
 * Bulk changes to departments and the people in them: deleting listed departments, merging one
 * into another and removing users. The three commands at the end open one transaction each, check
 * the manager's rights, then call the static helpers, which work on the caller's TCommandDb and
 * neither check rights nor commit. A thrown error or an early return therefore undoes the helpers'
 * work as a whole. Department and user ids also occur in view_node, so those rows are cleared
 * along with them.
 */
#include "DeptTree.h"

#include <algorithm>
#include <utility>

#include "CommandDb.h"
#include "Department.h"
#include "IdList.h"
#include "base/SuperObjectEx.h"
#include "base/TextUtils.h"

// Splits the members of the listed departments by their number of memberships anywhere. With 10
// and 11 listed, a user only in 10 has one and goes to Delete; a user in both, or in 10 and in
// another company, has two and is reported in Multi instead.
void Tdept::GetDeptUsersToDelete(TCommandDb& db, int64_t CompanyId, const std::vector<std::string>& Depts, std::string& Multi,
                                 std::vector<int64_t>& Delete) {
  Multi.clear();
  Delete.clear();
  if (Depts.empty()) return;
  // Memberships are counted in every company: a user who is a member elsewhere is not deleted.
  TDbResult r = OpenInLists(db,
                            "SELECT u.userid, (SELECT COUNT(*) FROM deptemp a WHERE a.userid = u.userid) FROM "
                            "(SELECT DISTINCT userid FROM deptemp WHERE companyid = ? AND deptid IN ",
                            Depts, ") u", {CompanyId});
  std::vector<std::pair<int64_t, int64_t>> members;  // users of several listed departments come once
  for (size_t i = 0; i < r.RowCount(); ++i) members.emplace_back(r.Int(i, 0), r.Int(i, 1));
  // std::unique drops only neighbours, hence the sort. The count does not depend on which listed
  // department matched, so repeats of a user are equal pairs.
  std::sort(members.begin(), members.end());
  members.erase(std::unique(members.begin(), members.end()), members.end());
  std::vector<int64_t> multi;
  for (const auto& [user, count] : members) (count < 2 ? Delete : multi).push_back(user);
  if (multi.empty()) return;
  TDbResult e = OpenInLists(db, "SELECT userid, realname FROM employee WHERE userid IN ", multi, " ORDER BY userid");
  for (size_t i = 0; i < e.RowCount(); ++i) {
    if (i) Multi += ',';
    // Builds text such as "7:QW5u,9:Qm9i" for Ann and Bob. Base64 uses neither ':' nor ',', so a
    // name that contains them cannot break the list apart.
    Multi += e.Text(i, 0) + ":" + MimeBase64(e.Text(i, 1));
  }
}

// The statements have no company condition: the users lose their memberships and roles in every
// company. Pass only users who are to disappear altogether.
void Tdept::DeleteUsers(TCommandDb& db, const std::vector<int64_t>& Users) {
  if (Users.empty()) return;
  ExecInLists(db, "DELETE FROM employee WHERE userid IN ", Users, "");
  ExecInLists(db, "DELETE FROM deptemp WHERE userid IN ", Users, "");
  ExecInLists(db, "DELETE FROM emp_role WHERE userid IN ", Users, "");
}

void Tdept::DeleteUserViewNodes(TCommandDb& db, int64_t CompanyId, const std::vector<int64_t>& Users) {
  if (Users.empty()) return;
  std::vector<std::string> texts;
  for (int64_t u : Users) texts.push_back(std::to_string(u));
  // The references go first because they are found by joining to view_node; once the nodes were
  // deleted, the join would match nothing. The type is part of the condition because nodedataid
  // holds user ids under type 0 and department ids under type 1, and the two may be equal.
  ExecInLists(db,
              "DELETE r FROM view_ref r JOIN view_node n ON n.viewid = r.viewid AND n.nodeid = r.nodeid "
              "WHERE n.companyid = ? AND n.nodetype = 0 AND n.nodedataid IN ",
              texts, "", {CompanyId});
  ExecInLists(db, "DELETE FROM view_node WHERE companyid = ? AND nodetype = 0 AND nodedataid IN ", texts, "", {CompanyId});
}

void Tdept::DeleteDeptList(TCommandDb& db, int64_t CompanyId, const std::vector<std::string>& Depts) {
  if (Depts.empty()) return;
  ExecInLists(db, "DELETE FROM dept WHERE companyid = ? AND deptid IN ", Depts, "", {CompanyId});
}

void Tdept::DeleteDeptViewNodes(TCommandDb& db, int64_t CompanyId, const std::vector<std::string>& Depts) {
  if (Depts.empty()) return;
  ExecInLists(db,
              "DELETE r FROM view_ref r JOIN view_node n ON n.viewid = r.viewid AND n.nodeid = r.nodeid "
              "WHERE n.companyid = ? AND n.nodetype = 1 AND n.nodedataid IN ",
              Depts, "", {CompanyId});
  ExecInLists(db, "DELETE FROM view_node WHERE companyid = ? AND nodetype = 1 AND nodedataid IN ", Depts, "", {CompanyId});
}

void Tdept::MoveDeptUsers(TCommandDb& db, int64_t CompanyId, const std::string& Target, const std::string& Source) {
  // Members of both keep their source row (the key would collide).
  db.Exec(
      "UPDATE deptemp SET deptid = ? WHERE companyid = ? AND deptid = ? AND userid NOT IN "
      "(SELECT userid FROM (SELECT userid FROM deptemp WHERE companyid = ? AND deptid = ?) t)",
      {Target, CompanyId, Source, CompanyId, Target});
}

void Tdept::MoveChildDepts(TCommandDb& db, int64_t CompanyId, const std::string& Target, const std::string& Source) {
  db.Exec("UPDATE dept SET superid = ? WHERE companyid = ? AND superid = ?", {Target, CompanyId, Source});
}

std::string Tdept::del_deptid(const std::string& CompanyId, const std::string& DesDeptIdList, const std::string& SortDeptId) {
  TJson answer = {{"result", "成功"}};
  // An empty list is a success with nothing done; this answer has no "muluser" or "deluser" field.
  if (TrimString(DesDeptIdList).empty()) return JsonToAscii(answer);
  const int64_t eid = ParseId(CompanyId);
  const std::vector<std::string> depts = ParseDeptIdList(DesDeptIdList);
  const std::string sortDept = TrimString(SortDeptId);
  TCommandDb db(FEnv, FScope, true);
  db.RequireCompany(eid);
  db.RequireDepts(depts);
  if (!sortDept.empty()) db.RequireDepts({std::to_string(ParseId(sortDept))});
  std::string multi;
  std::vector<int64_t> del;
  // Must run before DeleteUsers, because the counts come from the deptemp rows that are removed
  // there.
  GetDeptUsersToDelete(db, eid, depts, multi, del);
  DeleteUsers(db, del);
  DeleteUserViewNodes(db, eid, del);
  DeleteDeptList(db, eid, depts);
  DeleteDeptViewNodes(db, eid, depts);
  if (!sortDept.empty()) db.Exec("DELETE FROM dept WHERE companyid = ? AND deptid = ?", {eid, sortDept});
  db.Commit();
  answer["muluser"] = multi;
  answer["deluser"] = JoinIds(del);
  return JsonToAscii(answer);
}

std::string Tdept::update_deptid(const std::string& CompanyId, const std::string& DesDeptId, const std::string& SourDeptId) {
  const int64_t eid = ParseId(CompanyId);
  const std::string target = std::to_string(ParseId(DesDeptId)), source = std::to_string(ParseId(SourDeptId));
  // Merging a department into itself has to stop here, as the steps below end by deleting the
  // source.
  if (target == source) return "成功";
  TCommandDb db(FEnv, FScope, true);
  db.RequireCompany(eid);
  db.RequireDepts({target, source});
  db.Open("SELECT companyid FROM company WHERE companyid = ? FOR UPDATE", {eid});
  // A target inside the source's subtree would become its own parent.
  for (const std::string& d : TDepartment::CollectDeptSubtree(db, eid, source))
    if (d == target) return "目标部门不能是源部门或其下级部门";
  // Members and child departments are moved off the source before its row is deleted; the shared
  // transaction means a failure in between leaves both departments as they were.
  MoveDeptUsers(db, eid, target, source);
  MoveChildDepts(db, eid, target, source);
  DeleteDeptViewNodes(db, eid, {source});
  db.Exec("DELETE FROM dept WHERE companyid = ? AND deptid = ?", {eid, source});
  db.Commit();
  return "成功";
}

std::string Tdept::del_EmpByUserList(const std::string& CompanyId, const std::string& UserIdList) {
  const std::vector<int64_t> users = ParseIdList(UserIdList);
  if (users.empty()) return "成功";
  const int64_t eid = ParseId(CompanyId);
  TCommandDb db(FEnv, FScope, true);
  db.RequireCompany(eid);
  // A manager of company 0 deletes the users outright, whatever other companies they belong to.
  if (FScope.AllCompanies()) {
    DeleteUsers(db, users);
    DeleteUserViewNodes(db, eid, users);
  } else {
    // A manager of one company removes the users from it; a user left in no company goes.
    db.RequireUsers(users);
    ExecInLists(db, "DELETE FROM deptemp WHERE companyid = ? AND userid IN ", users, "", {eid});
    ExecInLists(db, "DELETE FROM emp_role WHERE companyid = ? AND userid IN ", users, "", {eid});
    DeleteUserViewNodes(db, eid, users);
    // Runs after the memberships were deleted, and the transaction sees its own changes. A user
    // who was only in this company is now found and deleted; one who is also in another company
    // still has a row there and stays.
    TDbResult gone = OpenInLists(db, "SELECT userid FROM employee WHERE userid IN ", users,
                                 " AND NOT EXISTS (SELECT 1 FROM deptemp d WHERE d.userid = employee.userid)");
    std::vector<int64_t> ids;
    for (size_t i = 0; i < gone.RowCount(); ++i) ids.push_back(gone.Int(i, 0));
    DeleteUsers(db, ids);
  }
  db.Commit();
  return "成功";
}
