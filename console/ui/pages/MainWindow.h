#pragma once
// TfrmMain "管理后台": the console's main window. Its start runs the login and the load
// (TfrmLogin, modal), then shows the side bar, the organisation page and the page host; the
// model, the window's request queue with its state dispatcher and the re-login's course are
// TMainCore's. Main thread.
#include <QMainWindow>
#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "console/ui/core/MainCore.h"

class QAction;
class QMenu;
class QTabWidget;

namespace corlane {

class TDataModule_GetID;
class TOrgPage;
class TPageHost;
class TPushDataSender;
class TSideBar;
class TfrmEmpAdd;
class TOrgDragDrop;
class Tfrmview;

class TfrmMain : public QMainWindow {
  Q_OBJECT

  TMainCore* FCore;  // first: the queue and the model below are its

 public:
  explicit TfrmMain(TDataModule_GetID* GetIDModule, QWidget* AParent = nullptr);
  ~TfrmMain() override;

  /// The creation's login: TfrmLogin modal (this window hidden), then set up and maximised. False
  /// when the program is to end.
  bool Start();

  TOrgModel& Model() { return FModel; }
  TStateDispatcher& Dispatcher() { return IMHttpTask->Routes(); }
  TRequestQueue* const IMHttpTask;
  TPageHost* PageHost() { return FPageHost.get(); }
  TPushDataSender* PushData() { return FCore->PushData(); }
  TDataModule_GetID* GetIDModule() { return FGetID; }
  /// The view list page, once "视图配置" made it (docked in ts_load).
  Tfrmview* frmview = nullptr;

  TSideBar* sFrameLookBar1;
  QTabWidget* MainPageControl;
  QWidget* tsUser_Manager;
  QTabWidget* UserManager;
  TOrgPage* ts_userinfor;
  QWidget* ts_load;
  QWidget* ts_LoadPage;
  QMenu* PopupMenu1;
  QMenu* PopupMenu2;
  TOrgDragDrop* DragDrop;  // the tree's drops and its drop menu

  QAction* menu_about;
  QAction* menu_exit;
  QAction* user_Manager;
  QAction* user_view_set;
  QAction* user_right;
  QAction* sys_webconfig;
  QAction* confg_NewPage;
  QAction* sys_sysmsgSend;
  QAction* qry_MSNRecord;
  QAction* act_user_MultiDom;
  QAction* sys_managerPs;
  QAction* refresh_data;
  QAction* sys_UserFriendInit;
  QAction* company_edit;
  QAction* box_deptadd;
  QAction* box_deptedit;
  QAction* box_deptdel;
  QAction* box_useradd;
  QAction* box_userdel;

  /// The add-employee form for company CompanyId (a non-empty DeptId chosen at once), shown
  /// modeless; it frees itself when closed, and with the main window at the latest.
  TfrmEmpAdd* OpenEmpAdd(int32_t CompanyId, const std::string& DeptId);

  /// Re-logins shown so far (for tests).
  int ReLogins() const { return FCore->ReLogins(); }

 protected:
  void closeEvent(QCloseEvent* Event) override;

 private:
  QAction* Action(const char* Caption, const char* Name, bool Enabled);
  void CreateActions();
  void CreateLayout();
  void AfterLogin();
  void ReLogin();
  /// The actions this login may use: "多域管理" only for the multi-domain manager.
  void ApplyLoginScope();
  void refresh_dataExecute();
  void user_view_setExecute();

  TOrgModel& FModel;
  TDataModule_GetID* FGetID;
  std::unique_ptr<TPageHost> FPageHost;
  std::vector<QPointer<TfrmEmpAdd>> FEmpAdds;
};

}  // namespace corlane
