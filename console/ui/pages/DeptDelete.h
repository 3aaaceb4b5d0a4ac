#pragma once
// TDeptDelete: deletes one department, only the department (its children and users move up
// to its parent: "DepartmentIdUpdate") or with everything below ("DepartmentIdDelete"), then
// the users kept in other departments that the administrator confirms
// ("DeptEmpByUserListDelete"). The model and the main tree change only once the server
// agreed. One per deletion; it frees itself after its done callback. Main thread.
#include <QObject>
#include <functional>
#include <string>
#include <vector>

namespace corlane {

class TIMPacket;
class TOrgModel;
class TOrgPage;
class TRequestQueue;
struct TDepartment;

enum TDeptDeleteState : int32_t { ddUpdate = 0, ddDelete = 1, ddUsers = 2 };

class TDeptDelete : public QObject {
  Q_OBJECT

 public:
  /// (result: "成功" or the refusal, the department id, the kind, the parent id, company id).
  using TDone = std::function<void(const std::string& Result, const std::string& Bm, int32_t Kind, const std::string& ParentBm,
                                   int32_t Eid)>;

  /// Lives under Page (so an answer after the dialog closed still updates the tree).
  TDeptDelete(TOrgModel& Model, TOrgPage* Page);

  /// Starts the deletion of Dept with Kind (1 or 2); false when nothing was sent (the helper
  /// is then freed at once).
  bool Start(TDepartment* Dept, int32_t Kind, TDone Done);

 private:
  void OnAnswer(TIMPacket* Packet, TIMPacket* Request);
  void OnUsersDeleted(TIMPacket* Packet);
  void Finish(const std::string& Result);
  void TreeChange();

  TOrgModel& FModel;
  TOrgPage* FPage;
  TRequestQueue* IMHttpTask;
  TDone FDone;
  int32_t FKind = 0, FEid = 0;
  std::string FBm, FParentBm, FName;
  std::vector<std::string> FDepts;  // the deleted departments (kind 2)
  std::vector<int32_t> FMulUsers;   // confirmed users kept elsewhere
  std::vector<int32_t> FDelUsers;   // users the server deleted entirely
};

}  // namespace corlane
