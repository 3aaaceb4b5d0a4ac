#pragma once
// TfrmEmpAdd "添加用户": adds users to one company, modeless and open for several additions;
// the checks, requests and the model's records are TEmpAddCore's. A user added enters the
// user list when it shows one of the user's departments. The form frees itself when closed.
// Main thread.
#include <QPointer>
#include <cstdint>
#include <string>

#include "console/ui/core/EmpAddCore.h"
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
  TEmpAddForm Form() const;
  void Reset();
  void Refuse(const std::string& Text, TEmpAddField Field);

  TOrgModel& FModel;
  QPointer<TOrgPage> FPage;
  const int32_t FCompanyId;
  const std::string FInitPassword;
  TEmpAddCore* FCore;
};

}  // namespace corlane
