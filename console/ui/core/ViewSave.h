#pragma once
// The "viewhandle" object of a view editor's tree: the view itself, its department, company
// and label nodes ("depts"), and its users with their personal rights ("users").
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/SuperObjectEx.h"
#include "console/ui/core/CommonType.h"

namespace corlane {

/// View node kinds (the `tag` of a view node's record).
enum TViewNodeKind : int32_t {
  vkView = -1,
  vkDepartment = -2,
  vkLabel = -3,
  vkUser = -4,
  vkCompany = -5,
  vkMember = 0,  // a member shown under a department
};

/// Images of the view trees.
enum TViewImage : int32_t { viMember = 0, viDeptClosed = 1, viDeptOpen = 2, viNode = 3, viUser = 4, viLoading = 6 };

/// One node of the editor's tree, in tree order.
struct TViewSaveNode {
  int32_t Level = 0;  // 0: the view's root
  int32_t Image = 0;
  const TDepartment* Dept = nullptr;  // the root, departments, companies and labels
  const TEmployee* Emp = nullptr;     // users
  std::string Caption;
  int32_t Pid = 0;   // view node id of the parent (0 under the root)
  int32_t Sort = 0;  // 1-based position among its siblings
};

/// Personal rights by "<viewid>_<userid>".
using TViewRightHash = std::unordered_map<std::string, TUserRight>;
std::string ViewUserKey(int32_t ViewId, int32_t UserId);

/// The save object of Nodes (Nodes[0] is the root) for Tag 1 add or 2 edit. Besides the
/// nodes, every personal right of the view whose user has no node sent goes as a "users"
/// item of kind 0: the server rebuilds the view from this object.
TJson BuildViewSave(const std::vector<TViewSaveNode>& Nodes, const TViewRightHash& Rights, int32_t Tag, int32_t DefaultRight,
                    int32_t CompanyId);
/// The delete object of a view.
TJson BuildViewDelete(const std::string& Name, int32_t ViewId, int32_t CompanyId);

}  // namespace corlane
