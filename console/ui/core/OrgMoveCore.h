#pragma once
// TOrgMoveCore: the organisation tree's moves. A department moved onto another of its company
// (or onto the company) becomes its last child ("DepartmentEdit", then the new order with
// "DepartmentSort", its answer unused) or moves before or after it ("DepartmentEdit", then
// "DepartmentSort" answered); user rows are cut or copied into a department ("EmpInDepts").
// Requests go on the main window's queue with states 10 to 14; the model follows only on
// success, and the page learns what moved or the refusal text. Main thread.
#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/ui/core/RequestQueue.h"

namespace corlane {

class TOrgModel;
struct TDepartment;

enum TMoveState : int32_t {
  msUnobserved = -1,
  msDeptChild = 10,
  msDeptPlace = 11,
  msDeptSort = 12,
  msUserCut = 13,
  msUserCopy = 14
};

/// A company's top-level departments or a department's children, in order.
std::vector<TDepartment*> MoveChildren(const TOrgModel& Model, const TDepartment* Parent);
/// The department's parent record (a department, else its company); nil for a company.
TDepartment* MoveParent(const TOrgModel& Model, const TDepartment& D);
/// The new parent when Moved goes onto Drop with Kind (TMoveKind); nil when that is no move.
TDepartment* MoveDestination(const TOrgModel& Model, const TDepartment& Moved, const TDepartment& Drop, int32_t Kind);
/// Why Moved can't go under NewParent (a sibling there has its name), or none.
std::optional<std::string> MoveNameRefusal(const TOrgModel& Model, const TDepartment& Moved, const TDepartment& NewParent);
/// The ids of Children in order with Moved placed before or after Drop (Kind mkBefore, mkAfter).
std::string PlacedOrder(const std::vector<TDepartment*>& Children, const TDepartment* Moved, const TDepartment* Drop,
                        int32_t Kind);

TRequest DeptMoveRequest(const TDepartment& Moved, const TDepartment& Drop, int32_t Kind);
/// The order List of the departments under SuperDept of Eid.
TRequest DeptOrderRequest(int32_t Eid, const std::string& SuperDept, const std::string& List, int32_t State,
                          const TJson& Session = TJson());
/// Users (ids, comma-separated) of department Dept of Eid cut (Cut) or copied into Target.
TRequest UsersMoveRequest(bool Cut, const std::string& Users, int32_t Eid, const std::string& Dept, const TDepartment& Target);

class TOrgMoveCore : public QObject {
  Q_OBJECT

 public:
  struct TEvents {
    /// Moved has its new place in the model: the tree is to show it.
    std::function<void(TDepartment& Moved)> Moved;
    /// Users were cut or copied into Target (nil: it is gone); the model holds what was stored.
    std::function<void(TDepartment* Target)> UsersMoved;
    /// Title and text of a refusal.
    std::function<void(const std::string& Title, const std::string& Text)> Refused;
  };
  /// Answers come through Routes, the handlers of Queue's states.
  TOrgMoveCore(QObject* Owner, TOrgModel& Model, TRequestQueue* Queue, TStateDispatcher& Routes, TEvents Events);
  ~TOrgMoveCore() override;

  void MoveDept(const TDepartment& Moved, const TDepartment& Drop, int32_t Kind);
  void MoveUsers(bool Cut, const std::string& Users, int32_t Eid, const std::string& Dept, const TDepartment& Target);

 private:
  std::pair<TDepartment*, TDepartment*> MovedPair(TIMPacket* Packet, const TJson& Session, const std::string& Failure);
  void OnDeptChild(TIMPacket* Packet, TIMPacket* Request);
  void OnDeptPlace(TIMPacket* Packet, TIMPacket* Request);
  void OnDeptSort(TIMPacket* Packet, TIMPacket* Request);
  void OnUserCut(TIMPacket* Packet, TIMPacket* Request);
  void OnUserCopy(TIMPacket* Packet, TIMPacket* Request);
  void Renumber(TDepartment& Moved);

  TOrgModel& FModel;
  TRequestQueue* FTask;
  TEvents FEvents;
};

}  // namespace corlane
