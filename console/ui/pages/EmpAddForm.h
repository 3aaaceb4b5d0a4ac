#pragma once
// TfrmEmpAdd "添加用户": adds users to one company, modeless and open for several additions.
// Each addition checks the login name ("EmpUserNameCheck", state 0), then sends
// "EmployeeAdd" (state 1) with the chosen departments, and on success enters the user into
// the model and, when the user list shows one of those departments, into the list. The form
// frees itself when closed. Main thread.
#include <QPointer>
#include <cstdint>
#include <string>

#include "console/ui/core/StateDispatcher.h"
#include "console/ui/pages/AppForm.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTreeView;

namespace corlane {

class TOrgModel;
class TOrgPage;
class TOrgTreeModel;
class TRequestQueue;

enum TEmpAddState : int32_t { eaNameCheck = 0, eaAdd = 1 };

class TfrmEmpAdd : public TfrmAppForm {
  Q_OBJECT

 public:
  /// The form for company CompanyId; a non-empty DeptId is chosen at once.
  TfrmEmpAdd(TOrgModel& Model, TOrgPage* Page, int32_t CompanyId, const std::string& DeptId);
  ~TfrmEmpAdd() override;

  int32_t CompanyId() const { return FCompanyId; }
  /// Adds the picker's department node to the chosen list (a company node: nothing).
  void NodeAdd(const QModelIndex& Node);
  /// Removes a chosen item (nil: nothing).
  void NodeDel(QListWidgetItem* Item);
  /// "添加(&A)".
  void Button1Click();

  QLineEdit* edt_username;
  QLineEdit* edt_password;
  QLabel* lbl_initps;
  QLineEdit* edt_realname;
  QLineEdit* edt_mobile;
  QTreeView* vst_dept;
  TOrgTreeModel* vst_deptModel;
  QListWidget* tv_dept2;
  QPushButton* Button4;
  QPushButton* Button3;
  QPushButton* Button1;
  QPushButton* Button2;
  QCheckBox* CheckBox1;

 protected:
  void closeEvent(QCloseEvent* Event) override;

 private:
  void CreateControls();
  void OnNameCheck(TIMPacket* Packet, TIMPacket* Request);
  void OnAdd(TIMPacket* Packet, TIMPacket* Request);
  void Reset();
  void Refuse(QLineEdit* Edit, const std::string& Text);

  TOrgModel& FModel;
  QPointer<TOrgPage> FPage;
  const int32_t FCompanyId;
  const std::string FInitPassword;
  TRequestQueue* IMHttpTask;
};

}  // namespace corlane
