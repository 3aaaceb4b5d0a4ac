/*
 * Maintains a company's department tree, stored as dept rows that name their parent in superid.
 * Listing and adding run without a transaction; edit, delete and sort open one, and a return
 * before Commit undoes it. Edit and delete first lock the company row, so that they take turns,
 * then get the affected branch from CollectDeptSubtree. Two markers, "" and "0", both stand for
 * the top level, and IsTopLevel and kLevelSql let reading and sorting treat them as one.
 */
#include "Department.h"

#include <algorithm>
#include <functional>

#include "CommandDb.h"
#include "DeptTree.h"
#include "IdList.h"
#include "base/SuperObjectEx.h"
#include "base/TextUtils.h"
#include "db/Common.h"

// Compares the exact text, so callers trim the id first; " 0" would not count as top.
bool TDepartment::IsTopLevel(std::string_view SuperId) { return SuperId.empty() || SuperId == "0"; }

bool TDepartment::CompanyExists(const std::string& CompanyId) {
  TCommandDb db(FEnv, FScope, false);
  TDbResult r = db.Open("SELECT COUNT(*) FROM company WHERE companyid = ?", {ParseId(CompanyId)});
  return r.Int(0, 0) > 0;
}

std::string TDepartment::DepartmentAdd(const std::string&, const std::string& Name, const std::string& ParentBm,
                                       const std::string& EID) {
  const int64_t eid = ParseId(EID);
  const std::string parent = TrimString(ParentBm);
  TCommandDb db(FEnv, FScope, false);
  db.RequireCompany(eid);
  if (db.Open("SELECT COUNT(*) FROM company WHERE companyid = ?", {eid}).Int(0, 0) == 0) return "companyid 不存在！";
  // A parent is the top ("") or a department of the same company, never a made-up id.
  if (!parent.empty() && !db.DeptsInCompany(eid, {parent})) return kNoSuchParentText;
  // Comes after the checks, so a refused request uses up no id. The allocator commits on its own
  // connection, so an id is spent even when the INSERT then fails.
  const int32_t id = db.NewId(3);
  db.Exec("INSERT INTO dept (deptid, superid, companyid, caption) VALUES (?, ?, ?, ?)", {std::to_string(id), parent, eid, Name});
  return std::to_string(id);
}

// Reads the company's rows once and walks them in memory, keeping for each open department the row
// where its scan stopped. With 2 and 4 under 1, and 3 under 2, read in id order, department 1
// gives 2, 3, 4, 1. DeptId is appended even when no row has that id, so callers check first that
// it exists.
std::vector<std::string> TDepartment::CollectDeptSubtree(TCommandDb& db, int64_t CompanyId, const std::string& DeptId) {
  struct TDpt {
    std::string bm, superbm;
    int tag = 0;
  };
  TDbResult r = db.Open("SELECT deptid, superid FROM dept WHERE companyid = ?", {CompanyId});
  std::vector<TDpt> all;
  all.reserve(r.RowCount());
  for (size_t i = 0; i < r.RowCount(); ++i) all.push_back({r.Text(i, 0), r.Text(i, 1), 0});
  std::vector<std::string> list;
  // Iterative depth-first walk: a deep tree must not exhaust the stack.
  std::vector<std::pair<std::string, size_t>> stack{{DeptId, 0}};
  // Marking the start beforehand keeps it from being listed as its own descendant if stored
  // parents form a loop. The tag also lets each other row in only once, so the walk ends on such
  // data.
  for (auto& d : all)
    if (d.bm == DeptId) d.tag = 1;
  while (!stack.empty()) {
    auto& [current, next] = stack.back();
    bool descended = false;
    for (; next < all.size(); ++next) {
      TDpt& d = all[next];
      if (d.tag == 0 && d.superbm == current) {
        d.tag = 1;
        list.push_back(d.bm);
        // Advance before the push: emplace_back may move the stack's storage and leave current and
        // next dangling, so neither is touched afterwards. When this entry is on top again, its
        // scan goes on at the following row.
        ++next;
        stack.emplace_back(d.bm, 0);
        descended = true;
        break;
      }
    }
    if (!descended) stack.pop_back();
  }
  list.push_back(DeptId);
  return list;
}

std::string TDepartment::DepartmentEdit(const std::string& DepartMentBm, const std::string& Name, const std::string& ParentBm,
                                        const std::string& EID) {
  if (TrimString(EID).empty() || TrimString(DepartMentBm).empty()) return "companyid 或者 deptid 不能为空";
  const int64_t eid = ParseId(EID);
  const std::string dept = std::to_string(ParseId(DepartMentBm));
  const std::string parent = TrimString(ParentBm);
  TCommandDb db(FEnv, FScope, true);
  db.RequireCompany(eid);
  db.RequireNotForeignDept(parent);
  // Lock the company's tree so two consoles cannot make a cycle between them.
  db.Open("SELECT companyid FROM company WHERE companyid = ? FOR UPDATE", {eid});
  if (!db.DeptsInCompany(eid, {dept})) return kNoSuchDeptText;
  std::vector<std::string> subtree = CollectDeptSubtree(db, eid, dept);
  // The subtree includes the department itself, so this one search refuses both cases. With 3
  // under 2 under 1, moving 1 below 3 would cut the three off from the top in a loop.
  if (std::find(subtree.begin(), subtree.end(), parent) != subtree.end()) return "上级部门不能是本部门或其下级部门";
  // A blank name means that only the parent changes; the caption stays.
  if (TrimString(Name).empty())
    db.Exec("UPDATE dept SET superid = ? WHERE deptid = ? AND companyid = ?", {parent, dept, eid});
  else
    db.Exec("UPDATE dept SET superid = ?, caption = ? WHERE deptid = ? AND companyid = ?", {parent, Name, dept, eid});
  db.Commit();
  return "成功";
}

std::string TDepartment::DepartMentDelete(const std::string& DepartMentBm, const std::string& EID, const std::string& Tag) {
  if (TrimString(DepartMentBm).empty() || TrimString(EID).empty()) return "DepartMentBm 或 EID 不能为空";
  const int64_t eid = ParseId(EID);
  const std::string dept = std::to_string(ParseId(DepartMentBm));
  TCommandDb db(FEnv, FScope, true);
  db.RequireCompany(eid);
  db.Open("SELECT companyid FROM company WHERE companyid = ? FOR UPDATE", {eid});
  if (!db.DeptsInCompany(eid, {dept})) return kNoSuchDeptText;
  std::vector<std::string> list = CollectDeptSubtree(db, eid, dept);
  for (const std::string& id : list) {
    db.Exec("DELETE FROM dept WHERE deptid = ? AND companyid = ?", {id, eid});
    // Tag "1" removes the people too: a member of departments 4 and 6 of this company loses both
    // memberships when 4 is deleted, even if 6 stays. With another tag only the membership in the
    // deleted departments ends, and the employee rows stay.
    if (Tag == "1") {
      TDbResult members = db.Open("SELECT userid FROM deptemp WHERE deptid = ? AND companyid = ?", {id, eid});
      std::vector<int64_t> users;
      for (size_t i = 0; i < members.RowCount(); ++i) users.push_back(members.Int(i, 0));
      if (!users.empty()) {
        // A member who belongs to another company too keeps the employee row.
        ExecInLists(db, "DELETE FROM employee WHERE userid IN ", users,
                    " AND NOT EXISTS (SELECT 1 FROM deptemp o WHERE o.userid = employee.userid AND o.companyid <> ?)", {}, {eid});
        // Parameters are passed in two groups, for the placeholders before the id list and for
        // those after it. Here the company comes before the list; in the employee statement it
        // comes after, hence the empty first group there.
        ExecInLists(db, "DELETE FROM deptemp WHERE companyid = ? AND userid IN ", users, "", {eid});
      }
    }
    db.Exec("DELETE FROM deptemp WHERE deptid = ? AND companyid = ?", {id, eid});
  }
  Tdept::DeleteDeptViewNodes(db, eid, list);
  db.Commit();
  return "成功";
}

std::string TDepartment::GetDepartmentInfo(const std::string& EID, const std::string& DepartMentBm) {
  const int64_t eid = ParseId(EID);
  TCommandDb db(FEnv, FScope, false);
  db.RequireCompany(eid);
  const std::string parent = TrimString(DepartMentBm);
  const std::string cols = "SELECT deptid, superid, companyid, caption, sortnum FROM dept WHERE companyid = ?";
  // Sorting by the level key rather than by superid puts rows marked "" and "0" into one run,
  // ordered by sortnum together.
  const std::string order = std::string(" ORDER BY ") + kLevelSql + ", sortnum, deptid";
  // Three readings of the parent: blank gives the whole company, "0" the top-level rows under
  // either marker, another id its direct children only, not the deeper levels.
  TDbResult r = parent.empty()       ? db.Open(cols + order, {eid})
                : IsTopLevel(parent) ? db.Open(cols + " AND superid IN ('', '0')" + order, {eid})
                                     : db.Open(cols + " AND superid = ?" + order, {eid, parent});
  TJson list = NewJsonArray();
  for (size_t i = 0; i < r.RowCount(); ++i)
    list.push_back({{"id", r.Text(i, 0)}, {"sd", r.Text(i, 1)}, {"cd", r.Int(i, 2)}, {"cn", r.Text(i, 3)}, {"st", r.Int(i, 4)}});
  return JsonToAscii(TJson{{"dept", list}});
}

std::string TDepartment::GetDepartmentInfoStream(const std::string& CompanyId) {
  const int64_t eid = ParseId(CompanyId);
  TCommandDb db(FEnv, FScope, false);
  db.RequireCompany(eid);
  TDbResult r = db.Open(std::string("SELECT deptid, superid, caption, sortnum FROM dept WHERE companyid = ? ORDER BY ") +
                            kLevelSql + ", sortnum, deptid",
                        {eid});
  // A company without departments gives an empty string here, whereas GetDepartmentInfo answers
  // with an empty "dept" array.
  if (r.Empty()) return {};
  TJson list = NewJsonArray();
  for (size_t i = 0; i < r.RowCount(); ++i)
    list.push_back({{"deptid", r.Text(i, 0)}, {"superid", r.Text(i, 1)}, {"caption", r.Text(i, 2)}, {"sortnum", r.Int(i, 3)}});
  return JsonToAscii(list);
}

std::string TDepartment::DepartmentSort(const std::string& CompanyId, const std::string& ParentDeptId,
                                        const std::string& DeptIdSortList, int32_t Tag) {
  if (TrimString(CompanyId).empty()) return "companyid 参数为空！";
  const int64_t eid = ParseId(CompanyId);
  TCommandDb db(FEnv, FScope, true);
  db.RequireCompany(eid);
  std::vector<std::string> items;
  if (!TrimString(DeptIdSortList).empty())
    for (const std::string& s : Tcommon::StringToStrings(",", DeptIdSortList)) items.push_back(TrimString(s));
  // Every department named must be the company's; the parent may also be a top marker
  // that names no department but heads some of the company's.
  std::vector<std::string> named;
  // Blank items are left out of the check only; they stay in items and still take up a position in
  // the numbering.
  for (const std::string& s : items)
    if (!s.empty()) named.push_back(s);
  if (!db.DeptsInCompany(eid, named)) return kNoSuchDeptText;
  const std::string parent = TrimString(ParentDeptId);
  const bool top = IsTopLevel(parent);
  // A parent id without a department row is still accepted when some of the company's rows name it
  // as their superid.
  if (!top && !db.DeptsInCompany(eid, {parent}) &&
      db.Open("SELECT COUNT(*) FROM dept WHERE companyid = ? AND superid = ?", {eid, parent}).Int(0, 0) == 0)
    return kNoSuchDeptText;
  // The top level is one level, whichever marker its rows carry.
  TDbResult r = top ? db.Open("SELECT deptid, sortnum FROM dept WHERE companyid = ? AND superid IN ('', '0') FOR UPDATE", {eid})
                    : db.Open("SELECT deptid, sortnum FROM dept WHERE companyid = ? AND superid = ? FOR UPDATE", {eid, parent});
  if (r.Empty()) return "成功";
  if (items.empty()) {
    db.Exec("UPDATE dept SET sortnum = 1 WHERE companyid = ? AND deptid = ?", {eid, r.Text(0, 0)});
  } else {
    const int64_t n = static_cast<int64_t>(items.size());
    for (int64_t i = 0; i < n; ++i) {
      bool found = false;
      for (size_t k = 0; k < r.RowCount() && !found; ++k) found = r.Text(k, 0) == items[i];
      // An id that is not directly under the parent is skipped, but its position is not given to
      // the next one: for "5,7,9" with 7 elsewhere, 5 gets 1 and 9 gets 3. A tag other than 0 or 1
      // writes no numbers, yet the answer is still success.
      if (!found || (Tag != 0 && Tag != 1)) continue;
      // Tag 0 numbers the list upwards and tag 1 downwards: "5,7,9" becomes 1, 2, 3 or 3, 2, 1.
      db.Exec("UPDATE dept SET sortnum = ? WHERE companyid = ? AND deptid = ?", {Tag == 0 ? i + 1 : n - i, eid, items[i]});
    }
  }
  db.Commit();
  return "成功";
}
