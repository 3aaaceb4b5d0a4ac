#pragma once
// Tfrmdeptinfo "部门": picks a parent department in one company's tree. The department being
// edited (and so its subtree) cannot be chosen. Main thread.
#include <QDialog>
#include <string>

class QTreeView;

namespace corlane {

class TOrgModel;
class TOrgTreeModel;
struct TDepartment;

class Tfrmdeptinfo : public QDialog {
  Q_OBJECT

 public:
  /// The tree of company Companyid with the current parent Deptid selected; Excluded (may be
  /// nil): the department whose subtree cannot be chosen.
  Tfrmdeptinfo(const TOrgModel& Model, int32_t Companyid, const std::string& Deptid, const TDepartment* Excluded,
               QWidget* AParent = nullptr);

  QTreeView* vst;
  TOrgTreeModel* vstModel;
  /// The chosen record once closed with "确定(&O)" (nil otherwise).
  TDepartment* Result() const { return FResult; }
  /// Selects the node of a department (tests and the shown picker).
  void SelectDept(int32_t Eid, const std::string& Bm);

 private:
  void btn_okClick();

  const TOrgModel& FModel;
  const TDepartment* FExcluded;
  TDepartment* FResult = nullptr;
};

}  // namespace corlane
