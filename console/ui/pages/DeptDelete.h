#pragma once
// TDeptDelete: deletes one department through its core (TDeptDeleteCore): asks the
// administrator about the users kept in other departments, picks the node selected afterwards
// and rebuilds the main tree. One per deletion; it frees itself after its done callback. Main
// thread.
#include <QObject>
#include <functional>
#include <string>

namespace corlane {

class TDeptDeleteCore;
class TOrgModel;
class TOrgPage;
struct TDepartment;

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
  TOrgModel& FModel;
  TOrgPage* FPage;
  TDeptDeleteCore* FCore;
  TDone FDone;
  int32_t FKind = 0, FEid = 0;
  std::string FBm, FParentBm;
};

}  // namespace corlane
