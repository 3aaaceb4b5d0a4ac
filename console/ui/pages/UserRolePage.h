#pragma once
// TUserRolePage "用户角色": the roles the shown user holds in the shown company, as its core
// TUserRoleCore loads them into the model. "添加(&A)" opens the role picker for the shown
// user. Main thread.
#include <QWidget>
#include <functional>

#include "console/ui/core/UserRoleCore.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace corlane {

class Tfrmrole_tree;

class TUserRolePage : public QWidget {
  Q_OBJECT

 public:
  TUserRolePage(TOrgModel& Model, TRequestQueue* Task, QWidget* AParent = nullptr);

  /// Asks for the roles of UserId (Tag 1: the list shows them).
  void AskRoles(int32_t UserId, int32_t Tag);
  /// "添加(&A)": the role picker for the selected row, once its roles are here.
  void btn_roleaddClick();

  /// The selected user row (set by the organisation page).
  std::function<TEmployee*()> Selected;
  /// The roles page when it was made (nil otherwise).
  std::function<Tfrmrole_tree*()> RolePage;

  QLabel* lbl_username;
  QListWidget* lb_role;
  QPushButton* btn_roleadd;

 private:
  void ShowRoles(bool Show);

  TOrgModel& FModel;
  TUserRoleCore FCore;
};

}  // namespace corlane
