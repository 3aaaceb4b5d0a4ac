#pragma once
// TGetCompanyAndView: the companies of one user and the views the user may see, found
// through the user's own view nodes, the nodes of the user's departments and of every
// department above them, and the company nodes of the user's companies. A fixed number of
// statements (five at most) whatever the size of the organisation: the departments on the
// user's chains come in one statement, and the walk that lends their views is in memory.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/SuperObjectEx.h"
#include "db/QryPool.h"

namespace tessaloy {

class TGetCompanyAndView;

/// One department of the user's companies.
class TDeptTreeNode {
 public:
  TDeptTreeNode(std::string DeptID, std::string Parent, int64_t CompanyId, TGetCompanyAndView& Owner)
      : DeptID(std::move(DeptID)), Parent(std::move(Parent)), companyid(CompanyId), Owner(Owner) {}
  /// Enters the views of this department and of each department above it; a department is
  /// visited once, so a superid chain that loops ends at the first one seen twice.
  void CheckView();

  std::string DeptID;
  std::string Parent;  // the superid
  int64_t companyid;
  TGetCompanyAndView& Owner;
  bool checked = false;
};

/// The views attached to one department node.
struct TDeptViewNodeItem {
  std::vector<int64_t> Views;
};

class TGetCompanyAndView {
 public:
  TGetCompanyAndView(TQryPool& QryPool, int64_t Userid) : FQryPool(QryPool), Userid(Userid) {}

  /// {"views": [{"id", "companyid", "hide"?}], "updatetag", "companys": [{"id", "name",
  /// "viewcount"}]}. Throws EDbError.
  TJson GetSuperObject();
  /// Appends {"id", "companyid"} (with "hide": true when hidden) unless the view is entered.
  void AddViewEntry(int64_t ViewId, int64_t CompanyId, bool Hidden);
  TDeptTreeNode* FindDept(const std::string& DeptId, int64_t CompanyId);
  TDeptViewNodeItem* FindViewNode(const std::string& DeptId, int64_t CompanyId);

  static std::string Key(const std::string& DeptId, int64_t CompanyId) { return DeptId + "_" + std::to_string(CompanyId); }

 private:
  struct TCompany {
    int64_t id = 0;
    std::string caption;
    int64_t viewcount = 0;
  };

  std::string GetUpdateTag(TDbQuery& Query);
  TJson GetComapnys(TDbQuery& Query);
  /// The user's own view nodes and the company nodes of the user's companies, by node type.
  TDbResult LoadNodeViews(TDbQuery& Query);
  void LoadUserViews(const TDbResult& Nodes);
  /// The departments on the user's chains, the user's own ones marked in UserDepts.
  void LoadDeptTrees(TDbQuery& Query);
  void LoadDeptViews(TDbQuery& Query);
  void CheckDeptViews();
  void LoadCompanyViews(const TDbResult& Nodes);
  /// The user's company ids as parameters.
  TDbParams CompanyParams() const;

  TQryPool& FQryPool;
  int64_t Userid;
  TJson ViewTable = NewJsonArray();
  std::unordered_set<std::string> Views;
  std::vector<TCompany> Companys;
  std::unordered_set<int64_t> CompanysMap;
  std::unordered_set<std::string> UserDepts;
  std::unordered_map<std::string, TDeptTreeNode*> DeptsTreeMap;
  std::vector<std::unique_ptr<TDeptTreeNode>> DeptsList;
  std::unordered_map<std::string, TDeptViewNodeItem*> ViewNodeMap;
  std::vector<std::unique_ptr<TDeptViewNodeItem>> ViewNodeList;
};

}  // namespace tessaloy
