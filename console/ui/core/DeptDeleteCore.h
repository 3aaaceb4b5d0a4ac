#pragma once
// TDeptDeleteCore: the deletion of one department. Only the department (its children and users
// move up to its parent: "DepartmentIdUpdate"), or with everything below ("DepartmentIdDelete"),
// then the users kept in other departments that the administrator confirms
// ("DeptEmpByUserListDelete"). The model changes only once the server agreed; the page picks
// the node to select before the department leaves the tree and rebuilds it after. Owned by its
// page's helper. Main thread.
#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/ui/core/RequestQueue.h"

namespace corlane {

class TOrgModel;
struct TDepartment;

enum TDeptDeleteState : int32_t { ddUpdate = 0, ddDelete = 1, ddUsers = 2 };

/// Department Bm of Eid goes, its children and users moving under ParentBm.
TRequest DeptMoveUpRequest(int32_t Eid, const std::string& ParentBm, const std::string& Bm);
/// Department Bm of Eid goes with the departments Ids (comma-separated, Bm leading).
TRequest DeptSubtreeDeleteRequest(int32_t Eid, const std::string& Ids, const std::string& Bm);
/// The users (ids, comma-separated) kept in other departments go too.
TRequest DeptUsersDeleteRequest(int32_t Eid, const std::vector<int32_t>& Users);

/// A "DepartmentIdDelete" answer's "result": a JSON object whose "result" is "成功", with the
/// users the server deleted ("deluser") and those also in other departments ("muluser": id and
/// name); anything else is the refusal.
struct TSubtreeDeleted {
  bool Ok = false;
  std::vector<int32_t> Deleted;
  std::vector<std::pair<int32_t, std::string>> Shared;
};
TSubtreeDeleted ParseSubtreeDeleted(const std::string& Result);
/// Why Dept can't go alone (its children can't move under Parent), or none.
std::optional<std::string> KeepChildrenRefusal(const TDepartment& Dept, const TDepartment* Parent);

class TDeptDeleteCore : public QObject {
  Q_OBJECT

 public:
  struct TEvents {
    /// Users also in other departments: the page answers with Confirmed (maybe none).
    std::function<void(const std::vector<std::pair<int32_t, std::string>>& Users)> Shared;
    /// The department is about to leave the tree: the key of the node to select afterwards.
    std::function<std::string(int32_t Eid, const std::string& Bm, const std::string& ParentBm)> Selection;
    /// The department left the tree; Select: the key to select.
    std::function<void(const std::string& Select)> TreeChanged;
    /// The end: "成功" or the refusal.
    std::function<void(const std::string& Result)> Done;
  };
  TDeptDeleteCore(QObject* Owner, TOrgModel& Model, TEvents Events);
  ~TDeptDeleteCore() override;

  /// Starts the deletion of Dept with Kind; the refusal text (empty: nothing to say) when
  /// nothing was sent.
  std::optional<std::string> Start(TDepartment& Dept, int32_t Kind);
  /// The shared users the administrator confirmed go too.
  void Confirmed(const std::vector<int32_t>& Users);

 private:
  void OnAnswer(TIMPacket* Packet, TIMPacket* Request);
  void Finish(const std::string& Result);
  void TreeChange();

  TOrgModel& FModel;
  TEvents FEvents;
  TRequestQueue* IMHttpTask;
  int32_t FKind = 0, FEid = 0;
  std::string FBm, FParentBm;
  std::vector<std::string> FDepts;  // the deleted departments (kind 2)
  std::vector<int32_t> FMulUsers;   // confirmed users kept elsewhere
  std::vector<int32_t> FDelUsers;   // users the server deleted entirely
};

}  // namespace corlane
