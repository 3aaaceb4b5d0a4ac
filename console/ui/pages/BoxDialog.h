#pragma once
// Tfrmbox: the company rename, department add and edit, deletion and user-move pages, one
// page shown per use. Its requests and their answers are TBoxCore's; the dialog keeps the
// main tree in step, only on success. Main thread.
#include <string>
#include <vector>

#include "console/ui/core/BoxCore.h"
#include "console/ui/pages/AppForm.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace corlane {

class TOrgModel;
class TOrgPage;
struct TDepartment;

class Tfrmbox : public TfrmAppForm {
  Q_OBJECT

 public:
  Tfrmbox(TOrgModel& Model, TOrgPage* Page);
  ~Tfrmbox() override;

  /// "修改单位名称" for a company record.
  void ShowCompany(TDepartment* Company);
  /// "添加部门" under Parent (a company or a department).
  void ShowDeptAdd(TDepartment* Parent);
  /// "修改部门" of a department.
  void ShowDeptEdit(TDepartment* Dept);
  /// "删除部门" of a department.
  void ShowDeptDel(TDepartment* Dept);
  /// "删除用户" of the user list's selected rows.
  void ShowEmpDel();
  /// "人员移动" with the memo's lines.
  void ShowEmpMove(const std::string& DeptName, const std::string& Users);
  /// The parent entry (what the picker chose): its children become the sibling list.
  void SetParentEntry(TDepartment* Parent);
  /// "..." : the picker of the current parent's company.
  void btn_parentdeptClick();

  QStackedWidget* pc;
  QWidget* ts_company;
  QWidget* ts_deptadd;
  QWidget* ts_deptdel;
  QWidget* ts_empDel;
  QWidget* ts_empmove;
  QLineEdit* edt_name;
  QPushButton* btn_cpname;
  QLineEdit* edt_depart;
  QComboBox* cmb_parentdept;
  QPushButton* btn_parentdept;
  QRadioButton* RzRadioButton1;
  QRadioButton* RzRadioButton2;
  QComboBox* cmb_dept;
  QPushButton* btn_ok;
  QLabel* lbl_deldept;
  QRadioButton* rb_delonly;
  QRadioButton* rb_deptdelall;
  QPushButton* btn_DelDept;
  QRadioButton* rb_delAll;
  QRadioButton* rb_delpart;
  QPushButton* btn_empDel;
  QPlainTextEdit* memo_emp;
  QRadioButton* rb_empcut;
  QRadioButton* rb_empcopy;
  QPushButton* btn_empmove;

  int32_t companyid = 0;
  std::string companycaption;
  std::string deptid, pdeptname, deptname, backdeptname;
  int32_t deptactiion = 0;
  int32_t deldepttag = 0;
  std::string editdeptid;
  std::vector<TDepartment*> DeptList;  // the parent entry's children, in order

 protected:
  TOrgModel& FModel;
  TOrgPage* FPage;
  TBoxCore* FCore;

 private:
  void CreatePages();
  void btn_cpnameClick();
  void btn_okClick();
  void DeptAdd(const std::string& Name);
  void DeptEdit(const std::string& Name);
  void btn_DelDeptClick();
  void btn_empDelClick();
  void OnCompany(bool Ok, const std::string& Text, int32_t Eid);
  void OnDeptAdded(bool Ok, const std::string& Text, TDepartment* D, TDepartment* Parent);
  void OnDeptEdited(bool Ok, const std::string& Text, TDepartment* D);
  void OnEmpsDeleted(bool Ok, const std::string& Text, int32_t Eid, const std::string& Dept);
  /// The sibling the new place is before (nil: last).
  TDepartment* BeforeEntry() const;
  void FocusName(QLineEdit* Edit);
  /// Shows one page, the dialog sized to that page alone.
  void ShowPage(QWidget* Page);

  TDepartment* FCompany = nullptr;     // the company being renamed
  TDepartment* FParent = nullptr;      // the parent entry (a company or a department)
  TDepartment* FOrigParent = nullptr;  // the edited department's parent when opened
  TDepartment* FEdited = nullptr;
};

}  // namespace corlane
