/*
 * Builds the console's main window and steers a session from login to exit. The constructor makes
 * the actions first, then the layout that places them in menus, side bar and organisation page.
 * Start runs the login dialog and, on success, AfterLogin resets the pages and shows the window.
 * Side bar actions then switch tabs, run a dialog or ask the page host for a page built by a
 * factory. A lost session comes in through the session guard and leads to ReLogin, which either
 * restores the login scope or ends the program. The pages work on the one model owned by FCore.
 */
#include "console/ui/pages/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeView>

#include "console/net/IMPacket.h"
#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/ConsoleText.h"
#include "console/ui/core/EmpListModel.h"
#include "console/ui/core/ManagerScope.h"
#include "console/ui/core/OrgTreeModel.h"
#include "console/ui/core/Prompter.h"
#include "console/ui/core/PushDataSender.h"
#include "console/ui/core/SessionGuard.h"
#include "console/ui/pages/BoxActions.h"
#include "console/ui/pages/DialogRunner.h"
#include "console/ui/pages/EmpAddForm.h"
#include "console/ui/pages/LoginForm.h"
#include "console/ui/pages/ManagerPsChange.h"
#include "console/ui/pages/MsgRecord.h"
#include "console/ui/pages/MultiDomainPage.h"
#include "console/ui/pages/NewPage.h"
#include "console/ui/pages/OrgDragDrop.h"
#include "console/ui/pages/OrgPage.h"
#include "console/ui/pages/PageHost.h"
#include "console/ui/pages/RoleTreePage.h"
#include "console/ui/pages/SideBar.h"
#include "console/ui/pages/SysMsgBroadCast.h"
#include "console/ui/pages/UserFriendInitPage.h"
#include "console/ui/pages/UserInfoPage.h"
#include "console/ui/pages/UserRolePage.h"
#include "console/ui/pages/ViewListPage.h"
#include "console/ui/pages/WebIntegration.h"

namespace corlane {

namespace {
constexpr const char* kSys = "系统提示";
}

// FCore must be initialised first, because IMHttpTask and FModel are taken from it; its place as
// first member in the class guarantees that. Its callback puts a text in the status bar for 10000
// ms, that is 10 seconds.
TfrmMain::TfrmMain(TDataModule_GetID* GetIDModule, QWidget* AParent)
    : QMainWindow(AParent),
      FCore(new TMainCore(this, [this](const std::string& text) { statusBar()->showMessage(Q(text), 10000); })),
      IMHttpTask(FCore->Queue()),
      FModel(FCore->Model()),
      FGetID(GetIDModule) {
  setWindowTitle(QString::fromUtf8("管理后台"));
  setObjectName("frmMain");
  // CreateLayout puts these actions into menus, side bar and pages, so they must exist before it
  // runs.
  CreateActions();
  CreateLayout();
  // Queued, so ReLogin starts from the event loop and not inside the code that reported the loss;
  // it opens modal dialogs, which would otherwise run nested in that caller.
  connect(
      &SessionGuard(), &TSessionGuard::SessionLost, this, [this] { ReLogin(); }, Qt::QueuedConnection);
}

TfrmMain::~TfrmMain() {
  // The add forms are top-level windows of their own but read this window's model.
  for (QPointer<TfrmEmpAdd>& f : FEmpAdds) delete f.data();
}

TfrmEmpAdd* TfrmMain::OpenEmpAdd(int32_t CompanyId, const std::string& DeptId) {
  // Forms free themselves when closed, which turns their QPointer null; such entries are dropped
  // here so the list does not grow with each form opened.
  std::erase_if(FEmpAdds, [](const QPointer<TfrmEmpAdd>& f) { return f.isNull(); });
  auto* form = new TfrmEmpAdd(FModel, ts_userinfor, CompanyId, DeptId);
  FEmpAdds.emplace_back(form);
  form->show();
  return form;
}

// The window is the parent and so owns the action. The object name equals the member's name, which
// lets the action be found by name.
QAction* TfrmMain::Action(const char* Caption, const char* Name, bool Enabled) {
  auto* a = new QAction(QString::fromUtf8(Caption), this);
  a->setObjectName(Name);
  a->setEnabled(Enabled);
  return a;
}

void TfrmMain::CreateActions() {
  menu_about = Action("关于", "menu_about", true);
  menu_exit = Action("关闭程序", "menu_exit", true);
  user_Manager = Action("组织管理", "user_Manager", true);
  user_view_set = Action("视图配置", "user_view_set", true);
  user_right = Action("角色管理", "user_right", true);
  act_user_MultiDom = Action("多域管理", "act_user_MultiDom", true);
  sys_webconfig = Action("系统集成配置", "sys_webconfig", true);
  confg_NewPage = Action("登录弹框", "confg_NewPage", true);
  sys_sysmsgSend = Action("系统消息", "sys_sysmsgSend", true);
  qry_MSNRecord = Action("消息记录", "qry_MSNRecord", true);
  sys_managerPs = Action("管理员密码设置", "sys_managerPs", true);
  refresh_data = Action("数据刷新", "refresh_data", true);
  // This action and the six after it start disabled. CreateLayout turns this one on; the others go
  // to the organisation page through SetActions.
  sys_UserFriendInit = Action("好友客服初始化", "sys_UserFriendInit", false);
  company_edit = Action("单位修改", "company_edit", false);
  box_deptadd = Action("添加部门", "box_deptadd", false);
  box_deptedit = Action("修改部门", "box_deptedit", false);
  box_deptdel = Action("删除部门", "box_deptdel", false);
  box_useradd = Action("添加用户", "box_useradd", false);
  box_userdel = Action("删除用户", "box_userdel", false);

  connect(menu_about, &QAction::triggered, this, [] { ConsolePrompter().Information(kSys, "管理后台 3.2.0.1"); });
  connect(menu_exit, &QAction::triggered, this, [this] { close(); });
  connect(user_Manager, &QAction::triggered, this, [this] {
    MainPageControl->setCurrentWidget(tsUser_Manager);
    UserManager->setCurrentWidget(ts_userinfor);
  });
  connect(refresh_data, &QAction::triggered, this, [this] { refresh_dataExecute(); });
  // The factory passed to Host builds the page and links it to the role list on the organisation
  // page. FPageHost is set only in CreateLayout, which is fine because this lambda runs on a
  // trigger, not while connecting.
  connect(user_right, &QAction::triggered, this, [this] {
    FPageHost->Host("role_tree", [this] {
      auto* page = new Tfrmrole_tree(FModel);
      page->UserRoleBox = ts_userinfor->ts_role->lb_role;
      return page;
    });
  });
  connect(user_view_set, &QAction::triggered, this, [this] { user_view_setExecute(); });
  connect(act_user_MultiDom, &QAction::triggered, this,
          [this] { FPageHost->Host("multidomainEx", [this] { return new TfrmMultiDomainEx(FModel, FGetID); }); });
  connect(sys_webconfig, &QAction::triggered, this,
          [this] { FPageHost->Host("web_integration", [] { return new TfrmWebIntegration(); }); });
  connect(confg_NewPage, &QAction::triggered, this,
          [this] { FPageHost->Host("new_page", [this] { return new TfrmNewPage(FModel); }); });
  connect(sys_sysmsgSend, &QAction::triggered, this,
          [this] { FPageHost->Host("sys_msg_broadcast", [this] { return new TfrmSysMSgBroadCast(FModel); }); });
  connect(qry_MSNRecord, &QAction::triggered, this,
          [this] { FPageHost->Host("msg_record", [] { return new TfrmMsgRecord(); }); });
  connect(sys_managerPs, &QAction::triggered, this, [this] {
    // The dialog lives on the stack for one use; Run returns when it is finished, and its result
    // is not needed here.
    TfrmManagerPsChange dialog(this);
    ConsoleDialogRunner().Run(dialog);
  });
}

void TfrmMain::CreateLayout() {
  QMenu* login = menuBar()->addMenu(QString::fromUtf8("登录"));
  login->addAction(menu_exit);
  menuBar()->addAction(menu_about);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->addAction(box_deptadd);
  PopupMenu1->addAction(box_deptedit);
  PopupMenu1->addAction(box_deptdel);
  PopupMenu1->addSeparator();
  PopupMenu1->addAction(box_useradd);
  PopupMenu2 = new QMenu(this);
  PopupMenu2->addAction(box_useradd);
  PopupMenu2->addAction(box_userdel);

  sFrameLookBar1 = new TSideBar(this);
  sFrameLookBar1->AddItem("配置操作",
                          {user_Manager, user_view_set, act_user_MultiDom, user_right, confg_NewPage, sys_sysmsgSend});
  sFrameLookBar1->AddItem("聊天监控", {qry_MSNRecord});
  sFrameLookBar1->AddItem("系统设置", {sys_webconfig, sys_managerPs});
  sFrameLookBar1->AddItem("刷新缓存", {refresh_data});
  // This entry has no list of actions under it; menu_exit is given as its own action, so it leads
  // to close() and the question in closeEvent.
  sFrameLookBar1->AddItem("关闭程序", {}, menu_exit);

  MainPageControl = new QTabWidget(this);
  tsUser_Manager = new QWidget(MainPageControl);
  UserManager = new QTabWidget(tsUser_Manager);
  ts_userinfor = new TOrgPage(FModel, IMHttpTask, IMHttpTask->Routes(), UserManager);
  // The entries go by position: eight in all, with the second and sixth left without an action.
  // Where a text follows the action it differs from the action's own caption, for example "部门添加"
  // beside "添加部门". Keep order and gaps when changing the list.
  ts_userinfor->SetActions({{company_edit},
                            {},
                            {box_deptadd, "部门添加"},
                            {box_deptedit, "部门修改"},
                            {box_deptdel, "部门删除"},
                            {},
                            {box_useradd},
                            {box_userdel}},
                           PopupMenu1, PopupMenu2);
  sys_UserFriendInit->setEnabled(true);
  ts_userinfor->ts_FriendInit->SetAction(sys_UserFriendInit);
  DragDrop = new TOrgDragDrop(FModel, ts_userinfor, IMHttpTask, IMHttpTask->Routes(), this);
  // Looked up at each call, since the role page exists only once it has been hosted. The result is
  // null when there is no such page or it is of another type.
  ts_userinfor->ts_role->RolePage = [this] { return dynamic_cast<Tfrmrole_tree*>(FPageHost->Find("role_tree")); };
  ts_load = new QWidget(UserManager);
  UserManager->addTab(ts_userinfor, QString::fromUtf8("组织结构"));
  UserManager->addTab(ts_load, QString::fromUtf8("配置视图"));
  auto* um = new QHBoxLayout(tsUser_Manager);
  um->setContentsMargins(0, 0, 0, 0);
  um->addWidget(UserManager);
  ts_LoadPage = new QWidget(MainPageControl);
  MainPageControl->addTab(tsUser_Manager, QString::fromUtf8("用户管理"));
  MainPageControl->addTab(ts_LoadPage, QString::fromUtf8("加载页面"));
  // Needs both the tab widget and the ts_LoadPage tab, so it comes after the tabs are added.
  // Actions that host pages depend on it.
  FPageHost = std::make_unique<TPageHost>(MainPageControl, ts_LoadPage);

  auto* split = new QSplitter(Qt::Horizontal, this);
  split->setObjectName("sSplitter1");
  split->addWidget(sFrameLookBar1);
  split->addWidget(MainPageControl);
  split->setStretchFactor(1, 1);
  setCentralWidget(split);
  sFrameLookBar1->Open(0);
  // Receives the whole window, so it stays last, when actions, menus and pages are all in place.
  InstallBoxActions(*this);
}

// The dialog's own result is not used: LoginSucceeded decides. On false nothing has been shown and
// the caller is to end the program.
bool TfrmMain::Start() {
  // The window stays hidden while the login runs. It is not minimised first: a window mapped
  // from the minimised state is not maximised by window managers afterwards.
  TfrmLogin login(FModel, ts_userinfor->vstModel, FGetID, TfrmLogin::lmLogin, nullptr);
  ConsoleDialogRunner().Run(login);
  if (!LoginSucceeded) return false;
  AfterLogin();
  return true;
}

// Puts the pages into their starting state after the load. The tab bars are hidden because the
// actions choose the page; index 0 is the user management tab and, inside it, the organisation
// page.
void TfrmMain::AfterLogin() {
  TUserInfoPage* page = ts_userinfor->ts_user;
  page->EnableUserPage(false);
  page->SetUserPageEditable(false);
  // Clearing and filling the box would otherwise report index changes to whatever listens to it.
  // If the default level is not in the list, findText gives -1 and nothing is selected.
  page->cb_powerid->blockSignals(true);
  page->cb_powerid->clear();
  for (const std::string& level : PowerLevels()) page->cb_powerid->addItem(Q(level));
  page->cb_powerid->setCurrentIndex(page->cb_powerid->findText(kDefaultPowerLevel));
  page->cb_powerid->blockSignals(false);
  MainPageControl->tabBar()->hide();
  UserManager->tabBar()->hide();
  MainPageControl->setCurrentIndex(0);
  UserManager->setCurrentIndex(0);
  ts_userinfor->rc_userinfoPg->setCurrentIndex(0);
  ApplyLoginScope();
  if (ts_userinfor->vstModel->ExpandSingle()) ts_userinfor->vst->expand(ts_userinfor->vstModel->index(0, 0));
  // Maximised where the window manager can; otherwise most of the screen, centred.
  if (const QScreen* s = screen()) {
    // Sets the size used when the window is not maximised. For a free area of 1920x1040 at 0,0 the
    // size becomes 1728x936 and the position (959-863, 519-467) = (96, 52). Resize must come
    // before move, which reads the new rect().
    const QRect area = s->availableGeometry();
    resize(area.size() * 9 / 10);
    move(area.center() - rect().center());
  }
  showMaximized();
}

// BeginReLogin may refuse, and then nothing is shown. After it has agreed, EndReLogin is told the
// outcome on either path; success needs both an accepted dialog and LoginSucceeded. No tree is
// passed, since this mode loads nothing.
void TfrmMain::ReLogin() {
  if (!FCore->BeginReLogin()) return;
  ConsolePrompter().Information(kSys, "登录已失效，请重新登录！");
  TfrmLogin login(FModel, nullptr, FGetID, TfrmLogin::lmReLogin, this);
  const int result = ConsoleDialogRunner().Run(login);
  if (!FCore->EndReLogin(result == QDialog::Accepted && LoginSucceeded)) {
    // exit only asks the event loop to stop, with code 1, and comes back here; the return keeps
    // the scope from being applied to a failed login.
    QApplication::exit(1);
    return;
  }
  ApplyLoginScope();
}

// Runs after the first login and after each re-login. While the action is disabled its tooltip
// gives the refusal in place of the caption, so the user can see why.
void TfrmMain::ApplyLoginScope() {
  const TLoginScope scope = LoginScope(IsMultiDomainManager());
  act_user_MultiDom->setEnabled(scope.MultiDomain);
  act_user_MultiDom->setToolTip(scope.MultiDomain ? act_user_MultiDom->text() : Q(scope.Refusal));
  act_user_MultiDom->setStatusTip(Q(scope.Refusal));
}

void TfrmMain::refresh_dataExecute() {
  // Shown before Refresh, so a message the core reports during that call is not overwritten. It
  // has no timeout and stays until another message replaces it.
  statusBar()->showMessage(QString::fromUtf8("正在发送数据刷新请求…"));
  FCore->Refresh();
}

// A multi-domain manager is turned away before the page is made. For others the page is created on
// first use and kept, with its layout set up once; the list is refreshed at each opening.
void TfrmMain::user_view_setExecute() {
  if (IsMultiDomainManager()) {
    ConsolePrompter().Information(kSys, ViewsRefusal());
    return;
  }
  if (!frmview) {
    frmview = new Tfrmview(FModel, FGetID, ts_load);
    auto* lay = new QHBoxLayout(ts_load);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(frmview);
  }
  MainPageControl->setCurrentWidget(tsUser_Manager);
  UserManager->setCurrentWidget(ts_load);
  frmview->show();
  frmview->RefreshList();
}

void TfrmMain::closeEvent(QCloseEvent* Event) {
  // The question is skipped when the core is already closing. Answering no ignores the event, and
  // the window and its data stay untouched.
  if (!FCore->Closing() && !ConsolePrompter().Confirm(kSys, "您确定要退出管理后台吗？")) {
    Event->ignore();
    return;
  }
  FCore->Close();
  // The add forms read the model, so they go before it is cleared. The destructor repeats this
  // loop later, when the pointers are null and delete does nothing.
  for (QPointer<TfrmEmpAdd>& f : FEmpAdds) delete f.data();
  // The list and tree models are emptied first and the core's model last, so the views hold no
  // rows when the data goes.
  ts_userinfor->lv_empModel->Clear();
  ts_userinfor->vstModel->Clear();
  ts_userinfor->ts_user->vst_dept1Model->Clear();
  FCore->ClearModel();
  Event->accept();
}

}  // namespace corlane
