/*
 * Gathers the views open to one user, together with the user's companies and the update tag.
 * GetSuperObject must load the companies first, because the later queries take their ids from
 * Companys; the department tree must precede the department views, which are read for its ids. The
 * sources all enter views through AddViewEntry, where the first entry wins, so their order decides
 * whether a view ends up hidden. The maps hold plain pointers to nodes owned by DeptsList and
 * ViewNodeList.
 */
#include "org/GetCompanyAndView.h"

#include "IdList.h"
#include "log/SysLog.h"

namespace tessaloy {

namespace {
constexpr const char* kUpdateTagSql = "SELECT tag FROM updatetag ORDER BY id LIMIT 1";
constexpr const char* kCompanysSql =
    "SELECT c.companyid, c.caption, v.viewid FROM company c "
    "JOIN (SELECT DISTINCT companyid FROM deptemp WHERE userid = ?) m ON m.companyid = c.companyid "
    "LEFT JOIN view_info v ON v.companyid = c.companyid ORDER BY c.companyid, v.viewid";
// The user's departments (own 1) and every department above them (own 0); UNION keeps each
// row once, so a superid chain that loops ends.
constexpr const char* kDeptChainSql =
    "WITH RECURSIVE chain (deptid, superid, companyid, sortnum, own) AS ("
    " SELECT d.deptid, d.superid, d.companyid, d.sortnum, 1 FROM deptemp m"
    " JOIN dept d ON d.companyid = m.companyid AND d.deptid = m.deptid WHERE m.userid = ?"
    " UNION"
    " SELECT d.deptid, d.superid, d.companyid, d.sortnum, 0 FROM chain c"
    " JOIN dept d ON d.companyid = c.companyid AND d.deptid = c.superid)"
    " SELECT deptid, superid, companyid, own FROM chain ORDER BY companyid, sortnum, deptid, own DESC";
// Above this many departments on the chains, the nodes of the whole companies are read.
constexpr size_t kMaxChainIds = 10000;
}  // namespace

// Adds the views of this department and of those above it. A checked node has already had its
// upper chain walked, so the climb can stop there: if A and D both lie under B, the walk from D
// ends at B. The same mark ends a superid loop.
void TDeptTreeNode::CheckView() {
  for (TDeptTreeNode* node = this; node && !node->checked; node = Owner.FindDept(node->Parent, node->companyid)) {
    node->checked = true;
    if (TDeptViewNodeItem* item = Owner.FindViewNode(node->DeptID, node->companyid))
      for (int64_t view : item->Views) Owner.AddViewEntry(view, node->companyid, false);
  }
}

TDeptTreeNode* TGetCompanyAndView::FindDept(const std::string& DeptId, int64_t CompanyId) {
  auto it = DeptsTreeMap.find(Key(DeptId, CompanyId));
  return it == DeptsTreeMap.end() ? nullptr : it->second;
}

TDeptViewNodeItem* TGetCompanyAndView::FindViewNode(const std::string& DeptId, int64_t CompanyId) {
  auto it = ViewNodeMap.find(Key(DeptId, CompanyId));
  return it == ViewNodeMap.end() ? nullptr : it->second;
}

void TGetCompanyAndView::AddViewEntry(int64_t ViewId, int64_t CompanyId, bool Hidden) {
  // A view already entered keeps its first form. If view 7 came from a department, a later hide
  // from the company nodes changes nothing.
  if (!Views.insert(std::to_string(ViewId)).second) return;
  TJson entry = {{"id", ViewId}, {"companyid", CompanyId}};
  if (Hidden) entry["hide"] = true;
  ViewTable.push_back(std::move(entry));
}

TJson TGetCompanyAndView::GetSuperObject() {
  TDbQuery q = FQryPool.Pop();
  TJson answer = NewJsonObject();
  const std::string tag = GetUpdateTag(q);
  TJson companys = GetComapnys(q);
  // Without a company there are no ids for the IN lists below, and the answer carries empty lists.
  if (!Companys.empty()) {
    // The user's own nodes and the company nodes come in one statement; they are entered
    // before and after the departments' views.
    const TDbResult nodes = LoadNodeViews(q);
    LoadUserViews(nodes);
    // Only the departments on the user's chains can lend a view, so their tree is read
    // first and then the view nodes of those departments alone.
    LoadDeptTrees(q);
    if (!DeptsList.empty()) {
      LoadDeptViews(q);
      if (!ViewNodeList.empty()) CheckDeptViews();
    }
    LoadCompanyViews(nodes);
  }
  answer["views"] = std::move(ViewTable);
  answer["updatetag"] = tag;
  answer["companys"] = std::move(companys);
  // The move above took the table's content, so the member is made a valid empty array again.
  ViewTable = NewJsonArray();
  return answer;
}

std::string TGetCompanyAndView::GetUpdateTag(TDbQuery& Query) {
  const TDbResult r = Query.Open(kUpdateTagSql);
  return r.Empty() ? std::string() : r.Text(0, 0);
}

TJson TGetCompanyAndView::GetComapnys(TDbQuery& Query) {
  const TDbResult r = Query.Open(kCompanysSql, {Userid});
  for (size_t i = 0; i < r.RowCount(); ++i) {
    const int64_t id = r.Int(i, 0);
    // The join returns a row per view, so a company with three views comes three times: it is
    // listed once and counted to 3. A company without views comes once with a null viewid and
    // stays at 0.
    if (CompanysMap.insert(id).second) Companys.push_back({id, r.Text(i, 1), 0});
    if (r.Int(i, 2, 0) > 0) {
      for (auto& c : Companys)
        if (c.id == id) ++c.viewcount;
    }
  }
  TJson list = NewJsonArray();
  for (const auto& c : Companys) list.push_back({{"id", c.id}, {"name", c.caption}, {"viewcount", c.viewcount}});
  SysLog().LogByTime("return GetComapnys :" + JsonToAscii(list) + ",SQL:" + kCompanysSql);
  return list;
}

TDbParams TGetCompanyAndView::CompanyParams() const {
  TDbParams p;
  for (const auto& c : Companys) p.emplace_back(c.id);
  return p;
}

TDbResult TGetCompanyAndView::LoadNodeViews(TDbQuery& Query) {
  // Ids are passed as text because nodedataid also holds department ids, which are text. The user
  // comes first and the companies follow, as the marks in the statement do.
  TDbParams params{std::to_string(Userid)};
  for (const auto& c : Companys) params.emplace_back(std::to_string(c.id));
  return Query.Open(
      "SELECT nodetype, viewid, companyid, tag FROM view_node WHERE (nodetype = 0 AND nodedataid = ?) OR "
      "(nodetype = 2 AND nodedataid IN (" +
          Placeholders(Companys.size()) + ")) ORDER BY nodetype, viewid, nodeid",
      params);
}

void TGetCompanyAndView::LoadUserViews(const TDbResult& Nodes) {
  // Relies on the sort by nodetype, which puts the user's own nodes (0) ahead of the company nodes
  // (2).
  for (size_t i = 0; i < Nodes.RowCount() && Nodes.Int(i, 0) == 0; ++i) AddViewEntry(Nodes.Int(i, 1), Nodes.Int(i, 2), false);
}

void TGetCompanyAndView::LoadDeptViews(TDbQuery& Query) {
  std::string sql = "SELECT nodedataid, companyid, viewid FROM view_node WHERE nodetype = 1 AND companyid IN (" +
                    Placeholders(Companys.size()) + ")";
  TDbParams params = CompanyParams();
  std::unordered_set<std::string> ids;
  // A set, because the same deptid can occur in several companies. Rows this matches in the wrong
  // company do no harm, since the lookup key includes the company.
  for (const auto& node : DeptsList) ids.insert(node->DeptID);
  // Beyond the limit the id filter is dropped and more rows are read. The result is the same, as
  // CheckView looks up only departments on the chains.
  if (ids.size() <= kMaxChainIds) {
    sql += " AND nodedataid IN (" + Placeholders(ids.size()) + ")";
    for (const auto& id : ids) params.emplace_back(id);
  }
  const TDbResult r = Query.Open(sql + " ORDER BY viewid, nodeid", params);
  for (size_t i = 0; i < r.RowCount(); ++i) {
    const std::string key = Key(r.Text(i, 0), r.Int(i, 1));
    // A reference to the map's slot: for a new key it is null, and the assignment below fills the
    // map itself. The item lives on the heap, so its address holds while the list grows.
    TDeptViewNodeItem*& item = ViewNodeMap[key];
    if (!item) {
      ViewNodeList.push_back(std::make_unique<TDeptViewNodeItem>());
      item = ViewNodeList.back().get();
    }
    item->Views.push_back(r.Int(i, 2));
  }
}

void TGetCompanyAndView::LoadDeptTrees(TDbQuery& Query) {
  const TDbResult r = Query.Open(kDeptChainSql, {Userid});
  DeptsList.reserve(r.RowCount());
  for (size_t i = 0; i < r.RowCount(); ++i) {
    // Recorded before the duplicate test. A department that is the user's own and also lies above
    // another one comes as two rows, since own differs, and must count as own.
    if (r.Int(i, 3) == 1) UserDepts.insert(Key(r.Text(i, 0), r.Int(i, 2)));
    auto node = std::make_unique<TDeptTreeNode>(r.Text(i, 0), r.Text(i, 1), r.Int(i, 2), *this);
    // A department is one node, whichever chain reached it.
    if (!DeptsTreeMap.emplace(Key(node->DeptID, node->companyid), node.get()).second) continue;
    // Moving the unique_ptr does not move the node, so the pointer already in DeptsTreeMap stays
    // valid.
    DeptsList.push_back(std::move(node));
  }
}

void TGetCompanyAndView::CheckDeptViews() {
  // Only the user's own departments start a walk; those above them are reached through CheckView.
  for (const auto& node : DeptsList)
    if (UserDepts.count(Key(node->DeptID, node->companyid))) node->CheckView();
}

void TGetCompanyAndView::LoadCompanyViews(const TDbResult& r) {
  // Per view: +512 for a show node (tag 0) of one of the user's companies, -1 for a hide
  // node (tag -1); a negative sum hides the view.
  size_t i = 0;
  while (i < r.RowCount() && r.Int(i, 0) != 2) ++i;
  // Rows of one view are adjacent thanks to the sort, and the inner loop moves i past them. One
  // show and three hides give 512 - 3 = 509, so the view is visible; a single hide gives -1 and
  // hides it. One show thus outweighs up to 512 hides.
  while (i < r.RowCount()) {
    const int64_t view = r.Int(i, 1);
    const int64_t company = r.Int(i, 2);
    int64_t sum = 0;
    for (; i < r.RowCount() && r.Int(i, 1) == view; ++i) {
      if (!CompanysMap.count(r.Int(i, 2))) continue;
      const int64_t tag = r.Int(i, 3);
      if (tag == 0) sum += 512;
      if (tag == -1) sum -= 1;
    }
    AddViewEntry(view, company, sum < 0);
  }
}

}  // namespace tessaloy
