/*
 * Command methods parse their id texts, open a TCommandDb on FEnv and FScope, and pass its Require
 * checks for the company, users or departments concerned before they change or list rows. The
 * constructor's third argument is true where rows change, and those paths end their database work
 * with Commit; the readers pass false. A refusal comes back as a result text or leaves as the
 * EAdminError of the id parsers. Effects a transaction cannot take back, the mail plugin call and
 * the removal of account files, wait until after the commit.
 */
#include "Employee.h"

#include <filesystem>

#include "CommandDb.h"
#include "IdList.h"
#include "base/FileUtils.h"
#include "base/TextUtils.h"
#include "base/TimeUtilsEx.h"
#include "log/SysLog.h"
#include "mail/WinMailPlugin.h"

namespace {
std::string NowText() { return FormatDateTime("yyyy-mm-dd hh:nn:ss", Now()); }

// Lenient counterpart of ParseId for sort numbers: anything unusable becomes 0 instead of an
// error. "12" gives 12 and "-3" gives -3, while "abc" and an empty text give 0. A run of digits
// too long for the integer type makes stoll throw, which also ends as 0.
int64_t IntOr0(const std::string& s) {
  const std::string t = TrimString(s);
  if (t.empty()) return 0;
  if (!IsDecimalText(t) && !(t[0] == '-' && IsDecimalText(t.substr(1)))) return 0;
  try {
    return std::stoll(t);
  } catch (...) {
    return 0;
  }
}

// Expects the columns in the order user id, user name, real name. The keys come from the caller
// because getusers and getusersStream send the same rows under different names.
TJson UserRowsToJson(const TDbResult& r, const char* idKey, const char* nameKey, const char* realKey) {
  TJson list = NewJsonArray();
  for (size_t i = 0; i < r.RowCount(); ++i)
    list.push_back({{idKey, r.Int(i, 0)}, {nameKey, r.Text(i, 1)}, {realKey, r.Text(i, 2)}});
  return list;
}
}  // namespace

void TEmployee::Push(int Action, const std::string& RealName, const std::string& UserName, const std::string& Ps) {
  // Ps carries the password as Base64, apart from the password the table stores. Without a plugin,
  // without Ps, or with a Ps that does not decode, the push is skipped silently and the caller's
  // result stays the same.
  if (!FEnv.Mail || Ps.empty()) return;
  std::string plain;
  if (!Base64Decode(Ps, plain)) return;
  FEnv.Mail->PushuserToWinMail(Action, RealName, UserName, plain, plain);
}

std::string TEmployee::EmployeeAdd(const TEmployeeFields& F, const std::string& EID, const std::string& DptBm,
                                   const std::string& Ps) {
  const int64_t eid = ParseId(EID);
  std::vector<std::string> depts = ParseDeptIdList(DptBm);
  // Remembered here because the empty department is appended only after RequireDepts has seen the
  // real list.
  const bool noDept = depts.empty();
  if (TrimString(F.username).empty()) return "用户名不能为空";
  // Declared outside the block so that the id outlives the connection, which is released before
  // the mail plugin is called.
  int32_t id = 0;
  {
    TCommandDb db(FEnv, FScope, true);
    db.RequireCompany(eid);
    // The company row's lock serialises the adds of one company.
    if (db.Open("SELECT companyid FROM company WHERE companyid = ? FOR UPDATE", {eid}).Empty()) return "companyid 不存在！";
    db.RequireDepts(depts);
    // User names are unique within a company, not across the table, so the test goes through the
    // memberships. A user in two departments is counted twice, which is why the test is for more
    // than 0 and not for exactly 1.
    if (db.Open("SELECT COUNT(*) FROM employee e JOIN deptemp d ON d.userid = e.userid "
                "WHERE d.companyid = ? AND e.username = ?",
                {eid, F.username})
            .Int(0, 0) > 0)
      return "用户名重复";
    id = db.NewId(1);
    db.Exec(
        "INSERT INTO employee (userid, username, password, workcode, realname, sex, duty, mail, mobile, "
        "telphone, fax, createtime) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {int64_t{id}, F.username, F.password, F.workcode, F.realname, F.sex, F.duty, F.email, F.mobile, F.telphone, F.fax,
         NowText()});
    if (noDept) depts.emplace_back();  // an empty list still makes one membership
    // One membership for each department: "3,5" makes two rows with the same user and company,
    // both starting at sortnum 0.
    for (const std::string& d : depts)
      db.Exec("INSERT INTO deptemp (userid, deptid, companyid, sortnum) VALUES (?, ?, ?, 0)", {int64_t{id}, d, eid});
    db.Commit();
  }
  Push(1, F.realname, F.username, Ps);
  return std::to_string(id);
}

// Builds the UPDATE from just the columns that are to change. With username "bob", an empty
// password and "null" elsewhere, sets becomes "username = ?" and the parameters are "bob" and the
// id.
std::string TEmployee::EmployeeEdit(const std::string& Id, const TEmployeeFields& F) {
  int64_t id = 0;
  // A malformed id is answered with the ordinary failure text here, where the other methods let
  // EAdminError through.
  try {
    id = ParseId(Id);
  } catch (const EAdminError&) {
    return "失败";
  }
  TCommandDb db(FEnv, FScope, true);
  // The lock holds the row until the update, and a user who does not exist gets the failure text
  // before RequireUsers is asked.
  if (db.Open("SELECT userid FROM employee WHERE userid = ? FOR UPDATE", {id}).Empty()) return "失败";
  db.RequireUsers({id});
  std::string sets;
  TDbParams p;
  // Only the text "null" means keep; an empty value is written and clears the column. The column
  // name goes straight into the SQL, so it must remain a literal of this method, while the values
  // are bound.
  auto set = [&](const char* col, const std::string& v) {
    if (v == "null") return;
    sets += std::string(sets.empty() ? "" : ", ") + col + " = ?";
    p.emplace_back(v);
  };
  set("username", F.username);
  // Needs its own test, since set would write an empty text over the stored password.
  if (!F.password.empty()) set("password", F.password);
  set("workcode", F.workcode);
  set("realname", F.realname);
  set("sex", F.sex);
  set("duty", F.duty);
  set("mail", F.email);
  set("mobile", F.mobile);
  set("telphone", F.telphone);
  set("fax", F.fax);
  // With no column to change the statement would have an empty SET list, which is not valid SQL.
  // Such a call still succeeds.
  if (!sets.empty()) {
    // The id goes in last because its placeholder follows those of the SET list.
    p.emplace_back(id);
    try {
      db.Exec("UPDATE employee SET " + sets + " WHERE userid = ?", p);
    } catch (const EDbError& e) {
      SysLog().LogByTime("TEmployee.EmployeeEdit failed, code " + std::to_string(e.Code()));
      return "失败";
    }
  }
  db.Commit();
  return "成功";
}

// Removes what hangs on the users: roles, view rights and their nodes in the views. The employee
// and deptemp rows are left to the caller, and so is the commit.
void TEmployee::DeleteUserRelation(TCommandDb& db, const std::vector<int64_t>& Users) {
  if (Users.empty()) return;
  // view_node keeps the user id as text in nodedataid, so the node statements get a text list
  // while the others take the numbers.
  std::vector<std::string> texts;
  for (int64_t u : Users) texts.push_back(std::to_string(u));
  // The view_ref rows are found by joining view_node, so they must go before the nodes; in the
  // other order the join would match nothing and the references would stay behind.
  ExecInLists(db, "DELETE FROM emp_role WHERE userid IN ", Users, "");
  ExecInLists(db, "DELETE FROM view_user WHERE userid IN ", Users, "");
  ExecInLists(db,
              "DELETE r FROM view_ref r JOIN view_node n ON n.viewid = r.viewid AND n.nodeid = r.nodeid "
              "WHERE n.nodetype = 0 AND n.nodedataid IN ",
              texts, "");
  ExecInLists(db, "DELETE FROM view_node WHERE nodetype = 0 AND nodedataid IN ", texts, "");
}

// Accepting digits alone keeps separators and dots out of the file name. ServerFolder is joined
// without adding a separator, so it has to end with one.
std::string TEmployee::MsnFileName(const std::string& ServerFolder, const std::string& UserId) {
  if (!IsDecimalText(UserId)) return {};
  auto f = JoinPlainName(ServerFolder + "data/Msn", UserId + ".txt");
  return f ? *f : std::string();
}

// The error_code forms of exists and remove do not throw, so one file that cannot be removed is
// logged and the loop goes on to the next user.
void TEmployee::DeleteUserMsnInfo(const std::vector<int64_t>& Users) {
  for (int64_t u : Users) {
    const std::string f = MsnFileName(FEnv.ServerFolder, std::to_string(u));
    std::error_code ec;
    if (!f.empty() && std::filesystem::exists(f, ec) && !std::filesystem::remove(f, ec))
      SysLog().LogByTime("DeleteUserMsnInfo:" + ec.message());
  }
}

// STag "1" deletes the users altogether; "0" takes them out of the listed departments and deletes
// the employee rows of those left with no membership at all.
std::string TEmployee::EmployeeDeleteByID(const std::string& Id, const std::string& EID, const std::string& DeptId,
                                          const std::string& STag) {
  const std::vector<int64_t> users = ParseIdList(Id);
  const int64_t eid = ParseId(EID);
  const std::vector<std::string> depts = ParseDeptIdList(DeptId);
  if (users.empty()) return "失败";
  std::string result = "成功";
  TCommandDb db(FEnv, FScope, true);
  db.RequireCompany(eid);
  if (STag == "1") {
    db.RequireUsersOnlyHere(users);
    ExecInLists(db, "DELETE FROM employee WHERE userid IN ", users, "");
    DeleteUserRelation(db, users);
    ExecInLists(db, "DELETE FROM deptemp WHERE companyid = ? AND userid IN ", users, "", {eid});
  } else if (STag == "0") {
    db.RequireUsers(users);
    db.RequireDepts(depts);
    for (const std::string& d : depts)
      ExecInLists(db, "DELETE FROM deptemp WHERE companyid = ? AND deptid = ? AND userid IN ", users, "", {eid, d});
    // Counted after the deletes and over all companies. If users 5 and 6 leave department 3 and 5
    // is also in department 4, left is 1: the row of 6 is deleted and the answer is the success
    // text. Had both lost their last membership, left would be 0 and the answer "9".
    const int64_t left = CountInLists(db, "SELECT COUNT(DISTINCT userid) FROM deptemp WHERE userid IN ", users, "");
    TDbResult gone = OpenInLists(db, "SELECT userid FROM employee WHERE userid IN ", users,
                                 " AND NOT EXISTS (SELECT 1 FROM deptemp d WHERE d.userid = employee.userid)");
    if (!gone.Empty()) {
      // The ids are collected first so that the delete names exactly the rows the query found.
      std::vector<int64_t> ids;
      for (size_t i = 0; i < gone.RowCount(); ++i) ids.push_back(gone.Int(i, 0));
      ExecInLists(db, "DELETE FROM employee WHERE userid IN ", ids, "");
    }
    if (left == 0) result = "9";
  }
  db.Commit();
  if (STag == "1") DeleteUserMsnInfo(users);
  return result;
}

// Tag chooses the operation on one department's memberships: "0" lists the users' departments, "1"
// adds the users, "2" removes them and "3" moves them to NewDeptId in NewCompanyId.
std::string TEmployee::EmpInDeptsinfo(const std::string& CompanyId, const std::string& UserId, const std::string& DeptId,
                                      const std::string& SortNum, const std::string& Tag, const std::string& NewDeptId,
                                      const std::string& NewCompanyId) {
  // Tested before the ids are parsed, so an unknown tag gives an empty answer even when the ids
  // are malformed.
  if (Tag != "0" && Tag != "1" && Tag != "2" && Tag != "3") return {};
  const int64_t eid = ParseId(CompanyId);
  const std::vector<int64_t> users = ParseIdList(UserId);
  TCommandDb db(FEnv, FScope, Tag != "0");
  db.RequireCompany(eid);
  if (Tag == "0") {
    if (users.empty()) return {};
    TDbResult r = OpenInLists(db, "SELECT deptid FROM deptemp WHERE companyid = ? AND userid IN ", users, "", {eid});
    std::string s;
    // One entry for each membership row, so with several users a department they share appears
    // more than once.
    for (size_t i = 0; i < r.RowCount(); ++i) s += (i ? "," : "") + r.Text(i, 0);
    return s;
  }
  // Parsing and printing again gives the plain decimal form, which matters because deptid is
  // compared as text: " 7 " would not match "7".
  const std::string dept = std::to_string(ParseId(DeptId));
  db.RequireDepts({dept});
  if (Tag == "1") {
    // Users of another company are not drawn in by a manager of one company.
    db.RequireUsers(users);
    for (int64_t user : users)
      db.Exec("INSERT INTO deptemp (deptid, userid, companyid, sortnum) VALUES (?, ?, ?, ?)", {dept, user, eid, IntOr0(SortNum)});
  } else if (!users.empty()) {
    db.RequireUsers(users);
    // In the order of the two leading placeholders, companyid and then deptid.
    const TDbParams key{eid, dept};
    if (Tag == "2") {
      ExecInLists(db, "DELETE FROM deptemp WHERE companyid = ? AND deptid = ? AND userid IN ", users, "", key);
    } else {
      // Read only for a move, so the other tags may leave both new ids empty.
      const int64_t newEid = ParseId(NewCompanyId);
      const std::string newDept = std::to_string(ParseId(NewDeptId));
      db.RequireCompany(newEid);
      db.RequireDepts({newDept});
      // With equal source and target, the delete below would find every listed member already in
      // the target and remove the very membership to be kept. In a real move from 3 to 4, a user
      // in both loses the row for 3, and a user only in 3 has that row rewritten to 4. The inner
      // select is wrapped as t because MySQL-type servers may refuse a subquery that reads the
      // table being deleted from directly.
      if (newEid != eid || newDept != dept) {
        // A user already in the target keeps that membership and loses the source one.
        ExecInLists(db, "DELETE FROM deptemp WHERE companyid = ? AND deptid = ? AND userid IN ", users,
                    " AND userid IN (SELECT userid FROM (SELECT userid FROM deptemp WHERE companyid = ? AND deptid = ?) t)", key,
                    {newEid, newDept});
        // Runs after the delete, so no user ends up with two rows for the target. The new values
        // come first in the parameters because SET precedes WHERE.
        ExecInLists(db, "UPDATE deptemp SET deptid = ?, companyid = ? WHERE companyid = ? AND deptid = ? AND userid IN ", users,
                    "", {newDept, newEid, eid, dept});
      }
    }
  }
  db.Commit();
  return "成功";
}

// The same test as in EmployeeAdd, but without the company lock: the answer may be outdated by the
// time of the add, which therefore tests again.
bool TEmployee::EmpUserNameCheck(const std::string& UserName, const std::string& CompanyId) {
  const int64_t eid = ParseId(CompanyId);
  TCommandDb db(FEnv, FScope, false);
  db.RequireCompany(eid);
  return db.Open(
               "SELECT COUNT(*) FROM employee e JOIN deptemp d ON d.userid = e.userid "
               "WHERE d.companyid = ? AND e.username = ?",
               {eid, UserName})
             .Int(0, 0) > 0;
}

// The power id is the membership's sortnum. An empty text means there is no such membership, which
// differs from "0".
std::string TEmployee::GetEmpInDeptPowerid(const std::string& UserId, const std::string& DeptId, const std::string& CompanyId) {
  const int64_t eid = ParseId(CompanyId);
  TCommandDb db(FEnv, FScope, false);
  db.RequireCompany(eid);
  TDbResult r =
      db.Open("SELECT sortnum FROM deptemp WHERE userid = ? AND deptid = ? AND companyid = ?", {ParseId(UserId), DeptId, eid});
  return r.Empty() ? std::string() : r.Text(0, 0);
}

// All or nothing: the memberships are counted before the first update, so one unknown department
// leaves the others unchanged too.
std::string TEmployee::SetUserPowerID(const std::string& UserId, const std::string& DeptId, const std::string& CompanyId,
                                      const std::string& PowerId) {
  const int64_t eid = ParseId(CompanyId), user = ParseId(UserId);
  const std::vector<std::string> depts = ParseDeptIdList(DeptId);
  TCommandDb db(FEnv, FScope, true);
  db.RequireCompany(eid);
  if (!depts.empty()) {
    // Each named membership must exist: a user or department of another company changes nothing.
    const int64_t n =
        CountInLists(db, "SELECT COUNT(DISTINCT deptid) FROM deptemp WHERE userid = ? AND companyid = ? AND deptid IN ", depts,
                     "", {user, eid});
    // The comparison works because ParseDeptIdList drops repeats, matching COUNT(DISTINCT). "3,4"
    // for a user only in 3 gives 1 against 2 and is refused; "3,3" gives 1 against 1 and passes.
    if (n != static_cast<int64_t>(depts.size())) return kNoSuchMemberText;
  }
  for (const std::string& d : depts)
    db.Exec("UPDATE deptemp SET sortnum = ? WHERE userid = ? AND deptid = ? AND companyid = ?", {IntOr0(PowerId), user, d, eid});
  db.Commit();
  return "成功";
}

std::string TEmployee::setuserpassword(const std::string& UserId, const std::string& Password, const std::string& Ps) {
  const int64_t user = ParseId(UserId);
  if (Password.empty()) return "密码不能为空";
  // Filled inside the transaction and used after it, when the connection is gone and Push needs
  // the names.
  std::string realname, username;
  {
    TCommandDb db(FEnv, FScope, true);
    db.RequireUsers({user});
    db.Exec("UPDATE employee SET password = ?, createtime = ? WHERE userid = ?", {Password, NowText(), user});
    TDbResult r = db.Open("SELECT realname, username FROM employee WHERE userid = ?", {user});
    if (!r.Empty()) {
      realname = r.Text(0, 0);
      username = r.Text(0, 1);
    }
    db.Commit();
  }
  Push(5, realname, username, Ps);
  return "成功";
}

// Members in sortnum order, with the user id settling ties so that the order is stable. The inner
// join leaves out memberships that have no employee row.
std::string TEmployee::GetEmployeeInfo(const std::string& EID, const std::string& DepartmentBm) {
  const int64_t eid = ParseId(EID);
  TCommandDb db(FEnv, FScope, false);
  db.RequireCompany(eid);
  TDbResult r = db.Open(
      "SELECT d.userid, d.sortnum FROM deptemp d JOIN employee e ON e.userid = d.userid "
      "WHERE d.deptid = ? AND d.companyid = ? ORDER BY d.sortnum, d.userid",
      {DepartmentBm, eid});
  // A department without members gives an empty text, not an object with an empty list.
  if (r.Empty()) return {};
  TJson list = NewJsonArray();
  for (size_t i = 0; i < r.RowCount(); ++i) list.push_back({{"u", r.Int(i, 0)}, {"st", r.Int(i, 1)}});
  return JsonToAscii(TJson{{"emp", list}});
}

// The same memberships as GetEmployeeInfo, with names, sorted by real name and sent as a bare
// array.
std::string TEmployee::GetEmployeeInfoStream(const std::string& EID, const std::string& DepartmentBm) {
  const int64_t eid = ParseId(EID);
  TCommandDb db(FEnv, FScope, false);
  db.RequireCompany(eid);
  TDbResult r = db.Open(
      "SELECT e.userid, e.realname, e.username, d.sortnum FROM deptemp d "
      "JOIN employee e ON e.userid = d.userid WHERE d.deptid = ? AND d.companyid = ? "
      "ORDER BY e.realname",
      {DepartmentBm, eid});
  if (r.Empty()) return {};
  TJson list = NewJsonArray();
  for (size_t i = 0; i < r.RowCount(); ++i)
    list.push_back({{"id", r.Int(i, 0)}, {"rm", r.Text(i, 1)}, {"um", r.Text(i, 2)}, {"sort", r.Int(i, 3)}});
  return JsonToAscii(list);
}

std::string TEmployee::GetEmployeeInfoByID(int32_t UserId) {
  TCommandDb db(FEnv, FScope, false);
  db.RequireUsers({UserId});
  TDbResult r = db.Open("SELECT userid, workcode, sex, duty, mobile, telphone, fax, mail FROM employee WHERE userid = ?",
                        {int64_t{UserId}});
  // The keys below follow the column order of the SELECT, so a change to one needs the other. No
  // row still gives an object with an empty list.
  TJson list = NewJsonArray();
  for (size_t i = 0; i < r.RowCount(); ++i)
    list.push_back({{"u", r.Int(i, 0)},
                    {"w", r.Text(i, 1)},
                    {"sx", r.Text(i, 2)},
                    {"dt", r.Text(i, 3)},
                    {"mb", r.Text(i, 4)},
                    {"tp", r.Text(i, 5)},
                    {"fx", r.Text(i, 6)},
                    {"ml", r.Text(i, 7)}});
  return JsonToAscii(TJson{{"emp", list}});
}

std::string TEmployee::GetEmployeeNameByID(int32_t UserId) {
  TCommandDb db(FEnv, FScope, false);
  db.RequireUsers({UserId});
  TDbResult r = db.Open("SELECT username FROM employee WHERE userid = ?", {int64_t{UserId}});
  return r.Empty() ? std::string() : r.Text(0, 0);
}

std::string TEmployee::getusers(int32_t CompanyId, const std::string& DepartmentId) {
  // Only the whole company is listed; a named department gets an empty answer before a connection
  // is taken.
  if (!DepartmentId.empty()) return {};
  TCommandDb db(FEnv, FScope, false);
  db.RequireCompany(CompanyId);
  // EXISTS lists a user once however many departments of the company they belong to; a plain join
  // would repeat them.
  TDbResult r = db.Open(
      "SELECT e.userid, e.username, e.realname FROM employee e WHERE EXISTS "
      "(SELECT 1 FROM deptemp d WHERE d.userid = e.userid AND d.companyid = ?) ORDER BY e.userid",
      {int64_t{CompanyId}});
  if (r.Empty()) return {};
  return JsonToAscii(TJson{{"users", UserRowsToJson(r, "u", "n", "r")}});
}

std::string TEmployee::getusersStream(int32_t CompanyId, const std::string& DepartmentId) {
  if (!DepartmentId.empty()) return {};
  TCommandDb db(FEnv, FScope, false);
  db.RequireCompany(CompanyId);
  TDbResult r = db.Open(
      "SELECT e.userid, e.username, e.realname FROM employee e WHERE EXISTS "
      "(SELECT 1 FROM deptemp d WHERE d.userid = e.userid AND d.companyid = ?) ORDER BY e.userid",
      {int64_t{CompanyId}});
  // Unlike getusers, a company without users is answered with an empty array.
  return JsonToAscii(UserRowsToJson(r, "id", "um", "rm"));
}

std::string TEmployee::GetMsn(const TJson& O, const std::string& ServerFolder) {
  try {
    const std::string f = MsnFileName(ServerFolder, JsonText(O, "userid"));
    std::error_code ec;
    if (f.empty() || !std::filesystem::exists(f, ec)) return {};
    // Parsed and written again instead of passed through, so the caller gets ASCII JSON, and a
    // file that does not parse ends in the catch as an empty answer.
    return JsonToAscii(ParseJsonFile(f));
  } catch (...) {
    return {};
  }
}
