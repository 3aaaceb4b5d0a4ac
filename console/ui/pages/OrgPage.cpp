/*
 * Builds the organisation page and carries a click on a tree node through to the user list and the
 * user tabs. vstClick and GetNodeData note the chosen company and department in CurrCompanyID and
 * CurrDeptID, then LoadDeptUsers takes the rows from FCore or clears the list until OnDeptUsers
 * brings them. A new current row in the list makes FCore fetch details, which come back to
 * ts_user, whose signals update other tabs. The two ids must be set before users are asked for,
 * because OnDeptUsers compares an answer with them.
 */
#include "console/ui/pages/OrgPage.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/EmpListModel.h"
#include "console/ui/core/OrgModel.h"
#include "console/ui/core/OrgPageCore.h"
#include "console/ui/core/OrgTreeModel.h"
#include "console/ui/pages/ColumnFit.h"
#include "console/ui/pages/NodeIcons.h"
#include "console/ui/pages/UserFriendInitPage.h"
#include "console/ui/pages/UserInfoPage.h"
#include "console/ui/pages/UserMsnPage.h"
#include "console/ui/pages/UserPasswordPage.h"
#include "console/ui/pages/UserRolePage.h"

namespace corlane {

TOrgPage::TOrgPage(TOrgModel& Model, TRequestQueue* Task, TStateDispatcher& Dispatcher, QWidget* AParent)
    : QWidget(AParent), FModel(Model), FCore(nullptr) {
  setObjectName("ts_userinfor");
  RzToolbar1 = new QToolBar(this);
  vst = new QTreeView(this);
  vst->setObjectName("vst");
  vst->setHeaderHidden(true);
  vst->setIndentation(36);
  vst->setUniformRowHeights(true);
  vst->setExpandsOnDoubleClick(true);
  vst->setContextMenuPolicy(Qt::CustomContextMenu);
  vstModel = new TOrgTreeModel(this);
  vst->setModel(vstModel);
  ShowNodeImages(vst);
  lv_emp = new QTreeView(this);
  lv_emp->setObjectName("lv_emp");
  lv_emp->setRootIsDecorated(false);
  lv_emp->setUniformRowHeights(true);
  lv_emp->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lv_emp->setSelectionBehavior(QAbstractItemView::SelectRows);
  lv_emp->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lv_emp->setDragEnabled(true);
  lv_emp->setContextMenuPolicy(Qt::CustomContextMenu);
  lv_empModel = new TEmpListModel(this);
  lv_emp->setModel(lv_empModel);
  ShowNodeImages(lv_emp);
  TColumnFit::Install(lv_emp, {400, 300, 200, 664});
  rc_userinfoPg = new QTabWidget(this);
  ts_user = new TUserInfoPage(Model, Task, Dispatcher, rc_userinfoPg);
  ts_user->SetUserList(lv_emp, lv_empModel);
  rc_userinfoPg->addTab(ts_user, QString::fromUtf8("用户信息"));
  ts_ps = new TUserPasswordPage(Task, rc_userinfoPg);
  rc_userinfoPg->addTab(ts_ps, QString::fromUtf8("修改密码"));
  ts_role = new TUserRolePage(Model, Task, rc_userinfoPg);
  rc_userinfoPg->addTab(ts_role, QString::fromUtf8("用户角色"));
  // The record is looked up when the page calls this, so it follows the selection instead of
  // holding a row that SetRows may have replaced.
  ts_role->Selected = [this] { return ts_user->SelectedRecord(); };
  ts_Msn = new TUserMsnPage([this] { return ts_user->SelectedRecord(); }, rc_userinfoPg);
  const int msn = rc_userinfoPg->addTab(ts_Msn, QString::fromUtf8("MSN信息"));
  rc_userinfoPg->setTabVisible(msn, false);
  ts_FriendInit = new TUserFriendInitPage([this] { return ts_user->SelectedRecord(); }, rc_userinfoPg);
  rc_userinfoPg->addTab(ts_FriendInit, QString::fromUtf8("好友初始化"));
  connect(ts_user, &TUserInfoPage::UserShown, ts_ps, [this](TEmployee* e) { ts_ps->ShowUser(*e); });
  connect(ts_user, &TUserInfoPage::UserCleared, ts_ps, [this] { ts_ps->ClearPage(); });
  connect(ts_user, &TUserInfoPage::UserShown, ts_role, [this](TEmployee* e) {
    ts_role->lbl_username->setText(QString::fromStdString(e->username + "(" + e->realname + ")"));
    ts_role->lb_role->clear();
  });
  connect(ts_user, &TUserInfoPage::UserDeptsAnswered, this, [this] { RefreshUserTab(); });
  // Connected after the tabs were added: the first addTab already changes the current tab and
  // would call RefreshUserTab on a half-built page.
  connect(rc_userinfoPg, &QTabWidget::currentChanged, this, [this] { RefreshUserTab(); });

  auto* right = new QSplitter(Qt::Vertical, this);
  right->addWidget(lv_emp);
  right->addWidget(rc_userinfoPg);
  auto* split = new QSplitter(Qt::Horizontal, this);
  split->addWidget(vst);
  split->addWidget(right);
  split->setStretchFactor(1, 3);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->addWidget(RzToolbar1);
  root->addWidget(split, 1);

  // A left press toggles a node that has children, and any press then counts as a click on it. A
  // right press selects without folding the branch.
  connect(vst, &QTreeView::pressed, this, [this](const QModelIndex& i) {
    if ((QApplication::mouseButtons() & Qt::LeftButton) && vstModel->rowCount(i) > 0) vst->setExpanded(i, !vst->isExpanded(i));
    vstClick(i);
  });
  connect(vst, &QTreeView::customContextMenuRequested, this, [this](const QPoint& at) {
    const QModelIndex i = vst->indexAt(at);
    if (!i.isValid() || !FTreeMenu) return;
    // ClickedNode reads the current index, so the node under the mouse has to be current before a
    // menu action can ask for it.
    vst->setCurrentIndex(i);
    FTreeMenu->popup(vst->viewport()->mapToGlobal(vst->visualRect(i).bottomRight()));
  });
  // Must follow setModel, which gives the view a new selection model; a connection made earlier
  // would stay on the old one.
  connect(lv_emp->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { lv_empClick(); });
  // Created last because its callbacks use lv_empModel and the user tabs.
  FCore = new TOrgPageCore(
      this, Model, Task, Dispatcher,
      {[this](int32_t Eid, const std::string& Bm, const std::vector<TEmployee*>& Rows) { OnDeptUsers(Eid, Bm, Rows); },
       [this](TEmployee& Row) { ts_user->ShowUser(Row); }});
}

// Meant for one call: a second would append the buttons again and connect another menu handler to
// the list. Both menus are kept as plain pointers and have to outlive their use here.
void TOrgPage::SetActions(const std::vector<TTool>& Tools, QMenu* TreeMenu, QMenu* UserMenu) {
  for (const TTool& t : Tools) {
    if (!t.Action) {
      RzToolbar1->addSeparator();
      continue;
    }
    if (!t.Caption) {
      RzToolbar1->addAction(t.Action);
      continue;
    }
    // A button of its own caption that follows the action's state and triggers it.
    QAction* source = t.Action;
    QAction* button = RzToolbar1->addAction(QString::fromUtf8(t.Caption));
    button->setObjectName(source->objectName() + "_tool");
    button->setEnabled(source->isEnabled());
    // Only the enabled state is copied; the caption stays the tool bar's own when the source
    // action changes. The button is the receiver, so the connection ends with it.
    connect(source, &QAction::changed, button, [source, button] { button->setEnabled(source->isEnabled()); });
    connect(button, &QAction::triggered, source, &QAction::trigger);
  }
  FTreeMenu = TreeMenu;
  connect(lv_emp, &QTreeView::customContextMenuRequested, this, [this, UserMenu](const QPoint& at) {
    if (UserMenu) UserMenu->popup(lv_emp->viewport()->mapToGlobal(at));
  });
}

void TOrgPage::UserPageOff() {
  ts_user->EnableUserPage(false);
  ts_user->SetUserPageEditable(false);
}

// Tag 1 is a company, tag 2 a department. A company click empties the list and rebuilds the
// department tree of the user page for that company before GetNodeData decides whether users are
// loaded.
void TOrgPage::vstClick(const QModelIndex& Node) {
  TDepartment* d = vstModel->Record(Node);
  if (!d) return;
  if (d->tag == 1) {
    lv_empModel->Clear();
    UserPageOff();
    ts_user->vst_dept1Model->Clear();
    CurrCompanyID = d->eid;
    ts_user->vst_dept1Model->MemBuildTree(FModel, d->eid);
  }
  GetNodeData(Node);
}

void TOrgPage::GetNodeData(const QModelIndex& Node) {
  TDepartment* d = vstModel->Record(Node);
  if (!d) return;
  if (d->tag == 2) {
    CurrCompanyID = d->eid;
    CurrDeptID = d->bm;
    CurrUserLoginName.clear();
    ts_user->ClearUserPage();
    LoadDeptUsers(d->eid, d->bm);
    // Also true while the answer is pending, since LoadDeptUsers has then emptied the list; the
    // user page stays off until there is a user to show.
    if (lv_empModel->rowCount() == 0 || !lv_emp->selectionModel()->hasSelection()) UserPageOff();
    return;
  }
  // Only a company without child nodes loads users itself, under an empty department id.
  // CurrDeptID is cleared to match, or OnDeptUsers would drop the answer.
  if (d->tag == 1 && vstModel->rowCount(Node) == 0) {
    CurrCompanyID = d->eid;
    CurrDeptID.clear();
    ts_user->vst_dept1Model->MemBuildTree(FModel, 0);
    LoadDeptUsers(d->eid, "");
  }
}

void TOrgPage::LoadDeptUsers(int32_t CompanyId, const std::string& DeptId) {
  // A null result means the rows are not at hand yet, which differs from an empty department,
  // whose rows are set as an empty list.
  if (const auto rows = FCore->DeptUsers(CompanyId, DeptId))
    lv_empModel->SetRows(*rows);
  else
    lv_empModel->Clear();  // the answer fills the list
}

// Example: department "01" of company 3 is clicked, then "02" before the first answer. CurrDeptID
// is now "02", so the rows of "01" return early and those of "02" fill the list.
void TOrgPage::OnDeptUsers(int32_t CompanyId, const std::string& DeptId, const std::vector<TEmployee*>& Rows) {
  // An answer for a department no longer shown fills only the cache.
  if (CompanyId != CurrCompanyID || DeptId != CurrDeptID) return;
  ts_user->lbl_username->clear();
  ts_ps->edt_name->clear();
  lv_empModel->SetRows(Rows);
}

void TOrgPage::lv_empClick() {
  const QModelIndex cur = lv_emp->currentIndex();
  // Clearing the list can also change the current row; the index is then invalid and no details
  // are asked for.
  if (TEmployee* row = cur.isValid() ? lv_empModel->Employee(cur.row()) : nullptr) FCore->AskDetail(*row);
}

TDepartment* TOrgPage::ClickedNode() const { return vstModel->Record(vst->currentIndex()); }

namespace {
// Names a node by its record, as model indexes do not survive a rebuild. Company 7 gives "7", the
// form RebuildTree expects in SelectKey.
std::string NodeKey(const TDepartment& D) { return D.tag == 1 ? std::to_string(D.eid) : DeptKey(D); }

// Collects keys depth first, parents before children. A collapsed node ends the descent, so
// branches left open beneath it are not remembered.
void ExpandedKeys(const QTreeView* View, const TOrgTreeModel* M, const QModelIndex& Parent, std::vector<std::string>& Out) {
  for (int r = 0; r < M->rowCount(Parent); ++r) {
    const QModelIndex i = M->index(r, 0, Parent);
    if (!View->isExpanded(i)) continue;
    if (const TDepartment* d = M->Record(i)) Out.push_back(NodeKey(*d));
    ExpandedKeys(View, M, i, Out);
  }
}
}  // namespace

// The open keys have to be read before MemBuildTree replaces the nodes. A key whose node is gone
// yields an invalid index, which expand ignores. Selecting here does not emit pressed, so vstClick
// does not run and the user list stays as it is.
void TOrgPage::RebuildTree(const std::string& SelectKey) {
  std::vector<std::string> open;
  ExpandedKeys(vst, vstModel, {}, open);
  vstModel->MemBuildTree(FModel, 0);
  for (const std::string& k : open) vst->expand(vstModel->GetNodeByKey(k));
  const QModelIndex sel = vstModel->GetNodeByKey(SelectKey);
  if (!sel.isValid()) return;
  // Opens the ancestors, which may have been collapsed or be new to this node, so that the
  // selected node is visible.
  for (QModelIndex p = sel.parent(); p.isValid(); p = p.parent()) vst->expand(p);
  vst->setCurrentIndex(sel);
  vst->scrollTo(sel);
}

// Asks only for the tab in front, so moving through the users sends no requests for hidden pages.
// Switching tabs calls it again and catches up.
void TOrgPage::RefreshUserTab() {
  TEmployee* row = ts_user->SelectedRecord();
  if (row && rc_userinfoPg->currentWidget() == ts_role) ts_role->AskRoles(row->userid, 1);
  if (row && rc_userinfoPg->currentWidget() == ts_Msn) ts_Msn->ShowMsn(row->userid);
}

}  // namespace corlane
