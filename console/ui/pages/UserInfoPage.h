#pragma once
// TUserInfoPage "用户信息": one user's details, departments and weight. Shows the record the
// user list selected, saves the edits ("EmpUserNameCheck", "EmployeeEdit", "SetUserPowerID")
// and adds or removes memberships ("EmpInDepts"); the answers come through the main window's
// dispatcher (states 0-4 and 7). The cache changes only when the server says "成功".
// Main thread.
#include <QWidget>
#include <memory>
#include <string>

#include "console/ui/core/UserInfoCore.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeView;

namespace corlane {

class TEmpListModel;
class TOrgModel;
class TOrgTreeModel;
class TRequestQueue;
class TStateDispatcher;
struct TEmployee;

class TUserInfoPage : public QWidget {
  Q_OBJECT

 public:
  TUserInfoPage(TOrgModel& Model, TRequestQueue* Task, TStateDispatcher& Dispatcher, QWidget* AParent = nullptr);

  /// The user list whose selected row this page edits.
  void SetUserList(QTreeView* List, TEmpListModel* Rows);

  /// Step 4: shows a record (and asks for its departments).
  void ShowUser(TEmployee& Emp);
  void ClearUserPage();
  void EnableUserPage(bool Flag);
  void SetUserPageEditable(bool Flag);
  /// The dirty flag (btn_save's Tag).
  int Dirty() const { return FDirty; }

  QLabel* lbl_username;
  QLineEdit* edt_username;
  QLineEdit* edt_realname;
  QLineEdit* edt_duty;
  QComboBox* cb_powerid;
  QLineEdit* edt_mobile;
  QLineEdit* edt_telphone;
  QLineEdit* edt_fax;
  QComboBox* cb_sex;
  QLineEdit* edt_mail;
  QPushButton* btn_more;
  QPushButton* btn_save;
  QGroupBox* grp_dept;
  QTreeView* vst_dept1;
  TOrgTreeModel* vst_dept1Model;
  QPushButton* btn_add;
  QPushButton* btn_del;
  QListWidget* tv_dept2;

  void btn_saveClick();
  void btn_moreClick();
  void btn_addClick();
  void btn_delClick();

  /// The cached record of the user list's selected row, or nil.
  TEmployee* SelectedRecord() const;
  /// What the page holds now.
  TUserPageValues PageValues() const;

 signals:
  /// The other user pages follow: a record shown, the page cleared, the departments answered.
  void UserShown(TEmployee* Emp);
  void UserCleared();
  void UserDeptsAnswered();

 private:
  void SendEmployeeEdit();
  void PowerChanged();
  void OnUserDepts(const std::optional<std::vector<std::string>>& Depts);
  void OnDeptAdded(int32_t UserId, const std::string& Bm, const std::string& Path);
  void OnDeptRemoved(int32_t UserId, const std::string& Bm);
  void OnSaved(TEmployee* Emp, const std::string& Text);
  void OnPowerSaved(TEmployee* Emp);
  void OnRefused(TUserRefusal What, const std::string& Text, TEmployee* Emp);

  TOrgModel& FModel;
  std::unique_ptr<TUserInfoCore> FCore;
  QTreeView* FList = nullptr;
  TEmpListModel* FRows = nullptr;
  int FDirty = 0;
  bool FShowing = false;  // filling the edits, not an edit
};

}  // namespace corlane
