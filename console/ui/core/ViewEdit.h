#pragma once
// The view editor's rules over its records, without widgets: what may be added to the view
// tree or moved inside it, what a drop offers, the records of new view nodes, the view's
// detail arranged as a tree, and the members of a department as its answer gives them.
// The editor mirrors its trees into nodes of this form and shows what the rules decide.
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "console/ui/core/CommonObj.h"
#include "console/ui/core/RequestQueue.h"
#include "console/ui/core/ViewSave.h"

namespace corlane {

/// A node of an editor tree as the rules see it.
struct TViewEditNode {
  const void* Id = nullptr;  // the node itself (tells two nodes apart)
  int32_t Image = 0;         // TViewImage
  const TDepartment* Dept = nullptr;
  const TEmployee* Emp = nullptr;
  std::string Caption;
};

/// Where a node is to go: onto Target as How says.
struct TViewPlace {
  TViewEditNode Target;
  bool TargetIsRoot = false;
  TMoveKind How = mkLastChild;
  std::vector<TViewEditNode> Ancestors;  // the new parent first, then its parents up to the root
  std::vector<TViewEditNode> Siblings;   // the new parent's children as they are
};

/// A rule's verdict: allowed, or refused with a message (an empty Text refuses silently).
struct TViewCheck {
  bool Ok = true;
  std::string Title, Text;
};

/// A user node (a placed user or a member shown under a department).
bool IsViewUserImage(int32_t Image);

/// "A department may not be placed inside its own subtree": whether one of Ancestors stands
/// for Source or for a department below it (in the organisation) of its company. A company
/// (an empty id) is inside any node of its company.
bool InsideOwnSubtree(const TOrgModel& M, const TDepartment& Source, const std::vector<TViewEditNode>& Ancestors);

/// Adding an organisation node (a company, a department or a user) to the view tree.
/// Source nil: nothing dragged.
TViewCheck CheckAddFromOrg(const TOrgModel& M, const TViewEditNode* Source, const TViewPlace& Place);
/// Moving a node of the view tree. SourceIsRoot: the view node itself.
TViewCheck CheckMoveInView(const TViewEditNode* Source, bool SourceIsRoot, const TViewPlace& Place);
/// A label beside (or, Child, below) node At; nothing at all when Name is empty or beside the root.
TViewCheck CheckAddLabel(const TViewEditNode* At, bool AtIsRoot, bool Child, const std::string& Name);

/// What a drop of Source on Target offers: done at once (How), nothing, or a menu of the
/// choices marked.
struct TViewDrop {
  enum TKind { None, AtOnce, Menu } Kind = None;
  TMoveKind How = mkLastChild;
  bool Child = false, Before = false, After = false;
};
/// TargetParent nil: the target is the root.
TViewDrop DropChoice(const TViewEditNode& Source, bool FromOrg, const TViewEditNode& Target, const TViewEditNode* TargetParent);
/// Where a moved node goes as a child: first (a user onto a node with children) or last.
bool MoveGoesFirst(TMoveKind How, int32_t SourceImage, bool TargetHasChildren);

/// The record of a new view node for organisation department or company Org.
std::unique_ptr<TDepartment> NewViewDeptNode(const TDepartment& Org, int32_t NodeId, int32_t ViewId);
/// The record of a new view node for organisation user Org.
std::unique_ptr<TEmployee> NewViewUserNode(const TEmployee& Org, int32_t NodeId, int32_t ViewId);
/// The record of a new label node under Parent (nil: the root) in company Eid.
std::unique_ptr<TDepartment> NewViewLabelNode(const std::string& Name, int32_t NodeId, int32_t Eid, int32_t ViewId,
                                              const TDepartment* Parent);

/// A view's detail ("viewinfo") as a tree: Nodes with their parents (-1: the root), each
/// node's children in the order they go under it, and the view's personal rights.
struct TViewDetail {
  struct TNode {
    std::unique_ptr<TDepartment> Dept;  // a department, company or label node
    std::unique_ptr<TEmployee> Emp;     // a user node
    int Parent = -1;
  };
  std::vector<TNode> Nodes;
  std::vector<int> Top;                    // the root's children
  std::vector<std::vector<int>> Children;  // by node
  std::vector<TUserRight> Rights;          // in the detail's order (right 0: none)
};
/// Nodes whose parents are unknown, or lead back to themselves, hang under the root. User
/// names come from the model's directory.
TViewDetail ParseViewDetail(const std::string& ViewJson, int32_t ViewId, const TOrgModel& M);

/// One member of a department's answer ("GetEmployeeInfo").
struct TViewMember {
  int32_t UserId = 0, PowerId = 0;
};
/// The members of a "GetEmployeeInfo" answer's content (none when unreadable).
std::vector<TViewMember> ParseViewMembers(const std::string& Body);
/// Records of the members not in Shown (each user once), for company Eid's department Bm of
/// view ViewId, named from the model's directory.
std::vector<std::unique_ptr<TEmployee>> ViewMemberRecords(const std::vector<TViewMember>& Members, std::set<int32_t> Shown,
                                                          int32_t Eid, const std::string& Bm, int32_t ViewId, const TOrgModel& M);

/// The request of a department's members for the editor's tree TreeTag, node NodeRef.
TRequest ViewMembersRequest(int32_t Eid, const std::string& Bm, int32_t TreeTag, int32_t NodeRef);

/// The editor's loads of department members: each department once per tree until the tree
/// is rebuilt, and the same press twice in a row asks nothing; a load without an answer is
/// asked again. Owned by the editor: a closed editor is never called back. Main thread.
class TViewMemberLoad : public QObject {
  Q_OBJECT

 public:
  struct TAnswer {
    int32_t TreeTag = 0, NodeRef = 0, Eid = 0;
    std::string Bm;
    bool Answered = false;  // false: no answer came
    std::vector<TViewMember> Members;
  };
  using TCallback = std::function<void(const TAnswer& Answer)>;

  TViewMemberLoad(QObject* Owner, TCallback OnAnswer);

  /// Asks for the members of Eid's department Bm for tree TreeTag's node NodeRef; false when
  /// nothing was asked (asked already, or the same press again).
  bool Ask(int32_t Eid, const std::string& Bm, int32_t TreeTag, int32_t NodeRef);
  /// The members shown in tree TreeTag went with it: they are asked for again.
  void Forget(int32_t TreeTag);
  /// Loads under way.
  size_t Pending() const;

 private:
  void OnMembers(TIMPacket* Packet, TIMPacket* Request);

  TRequestQueue* FTask;
  TCallback FOnAnswer;
  std::set<std::pair<std::string, int32_t>> FAsked;  // (department key, tree)
  std::pair<std::string, int32_t> FLastAsk;          // the last press ({"", 0}: none)
};

}  // namespace corlane
