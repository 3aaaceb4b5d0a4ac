#pragma once
// TUserRolePage "用户角色": the roles the shown user holds in the shown company. The roles of
// the login's companies ("getrole", state 8) fill CompanyRoleList, then the user's
// ("getemp_role", state 9) fill UserRoleList and the list; answers for a user no longer
// shown are dropped. "添加(&A)" opens the role picker for the shown user. Main thread.
#include <QWidget>
#include <functional>

class QLabel;
class QListWidget;
class QPushButton;

namespace corlane {

class TIMPacket;
class TOrgModel;
class TRequestQueue;
class TStateDispatcher;
class Tfrmrole_tree;
struct TEmployee;

enum TUserRoleState : int32_t { urCompanyRoles = 8, urUserRoles = 9 };

class TUserRolePage : public QWidget {
  Q_OBJECT

 public:
  TUserRolePage(TOrgModel& Model, TRequestQueue* Task, TStateDispatcher& Dispatcher, QWidget* AParent = nullptr);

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
  void OnCompanyRoles(TIMPacket* Packet, TIMPacket* Request);
  void OnUserRoles(TIMPacket* Packet, TIMPacket* Request);

  TOrgModel& FModel;
  TRequestQueue* FTask;
  int32_t FAsk = 0;      // the latest ask: answers of earlier ones are dropped
  int32_t FRolesOf = 0;  // the user whose roles the lists hold (0: none yet)
};

}  // namespace corlane
