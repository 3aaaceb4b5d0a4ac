/*
 * Shows the rights catalogue and a chosen company's roles in one tree and, beside it, the page
 * that fits the node picked. A left press selects the node and sends its request through FCore;
 * the click that follows fills the role page and asks for members not yet loaded. Answers return
 * through the callbacks handed to FCore, and late ones are checked against the company or the
 * selection before they are shown. RoleTreeItems and FRoleMemberList own the records, while tree
 * items and hashes hold plain pointers to them, so a node has to go before its record does.
 */
#include "console/ui/pages/RoleTreePage.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "base/TextUtils.h"
#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/ConsoleText.h"
#include "console/ui/core/OrgModel.h"
#include "console/ui/core/Prompter.h"
#include "console/ui/core/SliceRunner.h"
#include "console/ui/pages/DialogRunner.h"
#include "console/ui/pages/NodeIcons.h"
#include "console/ui/pages/PageKit.h"
#include "console/ui/pages/RoleBoxDialog.h"
#include "console/ui/pages/RoleUserDialog.h"
#include "console/ui/pages/RolesSelectDialog.h"
#include "console/ui/pages/UserBoxDialog.h"

namespace corlane {

namespace {
constexpr const char* kSys = "系统提示";
constexpr int kRecRole = Qt::UserRole;        // the node's TRightRec
constexpr int kClickRole = Qt::UserRole + 1;  // members: 0 not asked, 2 asked, 1 loaded

// The underscore keeps pairs apart that would otherwise run together: user 1 in role 23 gives
// "1_23", user 12 in role 3 gives "12_3".
std::string MemberKey(int32_t UserId, int32_t RoleId) { return std::to_string(UserId) + "_" + std::to_string(RoleId); }

// The number of headings fixes the number of columns. Uniform row heights spare Qt from measuring
// every row, which matters for long member lists.
QTreeWidget* List(QWidget* Parent, const char* Name, const QStringList& Heads, TNodeImage Image) {
  auto* l = new QTreeWidget(Parent);
  l->setObjectName(Name);
  ShowNodeImages(l, Image);
  l->setRootIsDecorated(false);
  l->setUniformRowHeights(true);
  l->setHeaderLabels(Heads);
  return l;
}
}  // namespace

// The callbacks use widgets and root nodes that exist only after CreateLayout and the two root
// calls below, so nothing may be asked of FCore before those have run.
Tfrmrole_tree::Tfrmrole_tree(TOrgModel& Model, QWidget* AParent)
    : QWidget(AParent),
      FModel(Model),
      FCore(new TRoleTreeCore(
          this, Model,
          {[this](const std::vector<TRoleRow>& Rows) { FillRoot(GlobalAllGrightNode, Rows, true); },
           [this](int32_t Eid, const std::vector<TRoleRow>& Rows) {
             // The roles of a company no longer chosen are not shown.
             if (Eid == localEid) FillRoot(GlobalAllRoleNode, Rows, false);
           },
           [this](int32_t RightId, const std::vector<int32_t>& Roles) { OnRolesOfRight(RightId, Roles); },
           [this](int32_t RoleId, const std::vector<TRoleRight>& Rights) { OnRightsOfRole(RoleId, Rights); },
           [this](int32_t RoleId, const std::optional<std::vector<int32_t>>& Users) { OnMembers(RoleId, Users); },
           [this](bool Ok, int32_t RoleId, const std::string& Caption, const std::string& Desc) {
             OnRenamed(Ok, RoleId, Caption, Desc);
           },
           [this](bool Ok, int32_t RoleId) { OnDeleted(Ok, RoleId); },
           [this](int32_t UserId, int32_t Eid, int32_t Tag) {
             // The picker lives on this callback's stack, so it exists only for the length of Run.
             Tfrmroles_select box(FModel, Eid, UserId, Tag, this, UserRoleBox, this);
             ConsoleDialogRunner().Run(box);
           }})),
      FFill(new TSliceRunner(this)) {
  setObjectName("frmrole_tree");
  CreateLayout();
  act_useradd->setEnabled(false);
  pc_role->setCurrentIndex(0);
  // The companies: only the login's company when it is one.
  for (TDepartment* c : FModel.CompanyList) {
    if (LoginCompanyID != 0 && c->eid != LoginCompanyID) continue;
    auto* item = new QTreeWidgetItem(tv_company, {Q(c->name)});
    // In this tree the data is the eid itself, not a record pointer as in tv_role; NodeRec must
    // not be used on these items.
    item->setData(0, kRecRole, c->eid);
  }
  // The two roots get records of their own, so NodeRec and the tag work for them just as for roles
  // and rights. They enter neither Role_Right nor RoleLst_Hash, so OnDeleted, which finds its
  // record through RoleLst_Hash, cannot remove them.
  auto root = [this](const char* Caption, int32_t Kind) {
    RoleTreeItems.push_back(std::make_unique<TRightRec>());
    TRightRec* r = RoleTreeItems.back().get();
    r->caption = Caption;
    r->tag = Kind;
    auto* node = new QTreeWidgetItem(tv_role, {QString::fromUtf8(Caption)});
    SetNodeImage(node, RoleNodeImage(Kind));
    node->setData(0, kRecRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(r)));
    return node;
  };
  GlobalAllRoleNode = root("所有角色", rnAllRoles);
  GlobalAllGrightNode = root("所有权限", rnAllRights);
  pc_right->setCurrentWidget(ts_allrole);
  // Asked last, because the answer is filled in under GlobalAllGrightNode.
  FCore->AskCatalogue();
}

// The fill is stopped first, since its steps write to lv_roleuser and read FFillRows. The items
// are cleared here because the record lists are destroyed before QWidget deletes its child
// widgets, and items left over would point at freed records.
Tfrmrole_tree::~Tfrmrole_tree() {
  FFill->Cancel();
  delete FCore;  // no answer after this
  tv_role->clear();
  lv_roleuser->clear();
}

// Builds the widgets first and connects them afterwards. The closing UpdateMemberActions needs
// both lv_roleuser and act_userrole, so it stays at the end.
void Tfrmrole_tree::CreateLayout() {
  tb_role = new QToolBar(this);
  act_roleadd = tb_role->addAction(QString::fromUtf8("角色添加"));
  act_roledel = tb_role->addAction(QString::fromUtf8("角色删除"));
  act_roleedit = tb_role->addAction(QString::fromUtf8("角色修改"));
  act_useradd = tb_role->addAction(QString::fromUtf8("添加用户"));
  act_userdel = tb_role->addAction(QString::fromUtf8("删除用户"));
  act_userrole = new QAction(QString::fromUtf8("为用户指定角色(&U)"), this);
  act_roleprop = new QAction(QString::fromUtf8("角色属性"), this);
  tv_company = new QTreeWidget(this);
  ShowNodeImages(tv_company, niCompany);
  tv_company->setObjectName("tv_company");
  tv_company->setHeaderHidden(true);
  tv_role = new QTreeWidget(this);
  tv_role->setObjectName("tv_role");
  tv_role->setHeaderHidden(true);
  auto* left = new QWidget(this);
  auto* ll = new QVBoxLayout(left);
  ll->setContentsMargins(0, 0, 0, 0);
  ll->addWidget(new QLabel(QString::fromUtf8("选择指定的公司："), left));
  ll->addWidget(tv_company, 1);
  ll->addWidget(new QLabel(QString::fromUtf8("指定公司下的角色："), left));
  ll->addWidget(tv_role, 2);

  pc_right = new QTabWidget(this);
  // With the tab bar hidden the user cannot change pages; the code picks the page to suit the node
  // selected.
  pc_right->tabBar()->hide();
  ts_roleuser = new QWidget(pc_right);
  lv_roleuser = List(ts_roleuser, "lv_roleuser",
                     {QString::fromUtf8("用户名称"), QString::fromUtf8("登录名称"), QString::fromUtf8("ID标识")}, niUser);
  lv_roleuser->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lv_roleuser->setDragEnabled(true);
  // Rows can be dragged out but nothing can be dropped into the list; the drop itself is handled
  // in eventFilter on the role tree.
  lv_roleuser->setDragDropMode(QAbstractItemView::DragOnly);
  lv_roleuser->setContextMenuPolicy(Qt::CustomContextMenu);
  pc_role = new QTabWidget(ts_roleuser);
  auto* rights = new QWidget(pc_role);
  lbl_roleright = new QLabel(rights);
  lv_roleright = List(rights, "lv_roleright", {QString::fromUtf8("权限名称"), QString::fromUtf8("ID标识")}, niRight);
  btn_rightedit = new QPushButton(QString::fromUtf8("修改(&E)"), rights);
  auto* rl = new QVBoxLayout(rights);
  rl->addWidget(lbl_roleright);
  rl->addWidget(lv_roleright, 1);
  rl->addWidget(btn_rightedit, 0, Qt::AlignRight);
  auto* info = new QWidget(pc_role);
  edt_rolename = new QLineEdit(info);
  edt_rolename->setObjectName("edt_rolename");
  mm_roledesc = new QPlainTextEdit(info);
  btn_roleedit = new QPushButton(QString::fromUtf8("修改(&E)"), info);
  auto* il = new QVBoxLayout(info);
  il->addWidget(new QLabel(QString::fromUtf8("角色名称："), info));
  il->addWidget(edt_rolename);
  il->addWidget(new QLabel(QString::fromUtf8("角色描述："), info));
  il->addWidget(mm_roledesc, 1);
  il->addWidget(btn_roleedit, 0, Qt::AlignRight);
  pc_role->addTab(rights, QString::fromUtf8("角色权限修改"));
  pc_role->addTab(info, QString::fromUtf8("角色信息修改"));
  auto* ul = new QVBoxLayout(ts_roleuser);
  ul->addWidget(lv_roleuser, 3);
  ul->addWidget(pc_role, 2);
  pc_right->addTab(ts_roleuser, QString::fromUtf8("角色拥有的用户"));

  ts_allrole = new QWidget(pc_right);
  lv_allrole = List(ts_allrole, "lv_allrole",
                    {QString::fromUtf8("角色名"), QString::fromUtf8("角色描述"), QString::fromUtf8("ID标识")}, niRole);
  (new QVBoxLayout(ts_allrole))->addWidget(lv_allrole);
  pc_right->addTab(ts_allrole, QString::fromUtf8("所有角色信息"));

  ts_rightrole = new QWidget(pc_right);
  lbl_rightname = new QLabel(ts_rightrole);
  lbl_rightdesc = new QLabel(ts_rightrole);
  lv_rightrole = List(ts_rightrole, "lv_rightrole", {QString::fromUtf8("角色名"), QString::fromUtf8("角色描述")}, niRole);
  auto* rr = new QVBoxLayout(ts_rightrole);
  rr->addWidget(lbl_rightname);
  rr->addWidget(lbl_rightdesc);
  rr->addWidget(lv_rightrole, 1);
  pc_right->addTab(ts_rightrole, QString::fromUtf8("权限所属角色"));

  ts_allright = new QWidget(pc_right);
  lv_allright = List(ts_allright, "lv_allright",
                     {QString::fromUtf8("权限名称"), QString::fromUtf8("权限描述"), QString::fromUtf8("ID标识")}, niRight);
  (new QVBoxLayout(ts_allright))->addWidget(lv_allright);
  pc_right->addTab(ts_allright, QString::fromUtf8("所有权限信息"));

  gauge = new QProgressBar(this);
  gauge->setValue(0);
  auto* split = new QSplitter(Qt::Horizontal, this);
  split->addWidget(left);
  split->addWidget(pc_right);
  split->setStretchFactor(1, 3);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->addWidget(tb_role);
  root->addWidget(split, 1);
  root->addWidget(gauge);

  connect(tv_company, &QTreeWidget::itemClicked, this,
          [this](QTreeWidgetItem* i) { CompanyClick(i->data(0, kRecRole).toInt()); });
  // The press comes before itemClicked, so tv_roleClick finds GlobalCurrSelectRoleNode already
  // set. A press with another button just moves the selection, which lets the context menu act on
  // the node under the mouse without sending a request.
  connect(tv_role, &QTreeWidget::itemPressed, this, [this](QTreeWidgetItem* i) {
    if (QApplication::mouseButtons() & Qt::LeftButton)
      tv_roleMouseDown(i);
    else
      GlobalCurrSelectRoleNode = i;
  });
  tv_role->setContextMenuPolicy(Qt::CustomContextMenu);
  auto* nodeMenu = new QMenu(this);
  connect(tv_role, &QTreeWidget::customContextMenuRequested, this, [this, nodeMenu](const QPoint& At) {
    // Over empty space itemAt gives null, NodeMenuActions returns nothing and no menu opens.
    const QList<QAction*> actions = NodeMenuActions(tv_role->itemAt(At));
    if (actions.isEmpty()) return;
    // The menu is refilled for the kind of node. The actions belong to the tool bar or the page,
    // not to the menu, so clear takes them out without deleting them.
    nodeMenu->clear();
    nodeMenu->addActions(actions);
    nodeMenu->popup(tv_role->viewport()->mapToGlobal(At));
  });
  connect(act_roleprop, &QAction::triggered, this, [this] { RoleProperties(); });
  connect(tv_role, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* i) { tv_roleClick(i); });
  connect(btn_roleedit, &QPushButton::clicked, this, [this] { btn_roleeditClick(); });
  connect(act_roledel, &QAction::triggered, this, [this] { DeleteRole(); });
  connect(act_roleadd, &QAction::triggered, this, [this] { AddRole(); });
  connect(act_roleedit, &QAction::triggered, this, [this] { EditRole(); });
  connect(btn_rightedit, &QPushButton::clicked, this, [this] { EditRole(); });
  connect(tv_role, &QTreeWidget::itemDoubleClicked, this, [this] { EditRole(); });
  connect(act_useradd, &QAction::triggered, this, [this] { AddUsers(); });
  connect(act_userdel, &QAction::triggered, this, [this] { DeleteUsers(); });
  connect(act_userrole, &QAction::triggered, this, [this] { AssignRoles(); });
  connect(lv_roleuser, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateMemberActions(); });
  auto* menu = new QMenu(this);
  menu->addAction(act_useradd);
  menu->addAction(act_userdel);
  menu->addAction(act_userrole);
  connect(lv_roleuser, &QTreeWidget::customContextMenuRequested, this,
          [this, menu](const QPoint& At) { menu->popup(lv_roleuser->viewport()->mapToGlobal(At)); });
  // Members dragged from the list onto another role move there.
  tv_role->setAcceptDrops(true);
  tv_role->viewport()->setAcceptDrops(true);
  // Qt delivers an item view's drag and drop events to its viewport, so the filter is installed
  // there and not on tv_role.
  tv_role->viewport()->installEventFilter(this);
  UpdateMemberActions();
}

// For items of tv_role only. A null node, or one without the data, gives nullptr, so callers can
// pass the selection unchecked. The record stays owned by RoleTreeItems.
TRightRec* Tfrmrole_tree::NodeRec(QTreeWidgetItem* Node) {
  return Node ? reinterpret_cast<TRightRec*>(Node->data(0, kRecRole).value<quintptr>()) : nullptr;
}

// State 2, asked but not answered, counts as not loaded, just like 0.
bool Tfrmrole_tree::MembersLoaded(QTreeWidgetItem* Node) { return Node && Node->data(0, kClickRole).toInt() == 1; }

// Searches the nodes on show, not RoleLst_Hash. A role of a company no longer chosen can still
// have a record there and yet give nullptr here.
QTreeWidgetItem* Tfrmrole_tree::RoleNode(int32_t RoleId) const {
  for (int i = 0; i < GlobalAllRoleNode->childCount(); ++i)
    if (TRightRec* r = NodeRec(GlobalAllRoleNode->child(i)); r && r->id == RoleId) return GlobalAllRoleNode->child(i);
  return nullptr;
}

QTreeWidgetItem* Tfrmrole_tree::RightNode(int32_t RightId) const {
  for (int i = 0; i < GlobalAllGrightNode->childCount(); ++i)
    if (TRightRec* r = NodeRec(GlobalAllGrightNode->child(i)); r && r->id == RightId) return GlobalAllGrightNode->child(i);
  return nullptr;
}

void Tfrmrole_tree::CompanyClick(int32_t Eid) {
  // Set before the request, since the answer is compared with it. After clicks on company 3 and
  // then 5, an answer for 3 is dropped because localEid is already 5.
  localEid = Eid;
  FCore->AskRoles(Eid);
}

// Returns the record already held for the id, so pointers kept elsewhere stay good when a list is
// loaded again. A new record comes back with its fields unset, and the caller fills them. Roles
// and rights use separate hashes, so role 7 and right 7 are two records.
TRightRec* Tfrmrole_tree::KeepRec(std::unordered_map<std::string, TRightRec*>& Hash, int32_t Id) {
  auto it = Hash.find(std::to_string(Id));
  if (it != Hash.end()) return it->second;
  // Each record sits behind its own unique_ptr, so growth of the vector does not move it and the
  // pointer put in the hash stays valid.
  RoleTreeItems.push_back(std::make_unique<TRightRec>());
  TRightRec* r = RoleTreeItems.back().get();
  Hash.emplace(std::to_string(Id), r);
  return r;
}

// Replaces the nodes under a root but keeps the records: an id seen before gets its old record
// with new values. Used for the catalogue (Rights true) and for a company's roles.
void Tfrmrole_tree::FillRoot(QTreeWidgetItem* Root, const std::vector<TRoleRow>& Rows, bool Rights) {
  // The child selected is about to be deleted, and the selection would be left pointing at it.
  if (GlobalCurrSelectRoleNode && GlobalCurrSelectRoleNode->parent() == Root) GlobalCurrSelectRoleNode = nullptr;
  qDeleteAll(Root->takeChildren());
  for (const TRoleRow& e : Rows) {
    TRightRec* r = KeepRec(Rights ? Role_Right : RoleLst_Hash, e.Id);
    r->id = e.Id;
    (Rights ? r->rightid : r->roleid) = e.Id;
    r->caption = e.Caption;
    r->companyid = e.CompanyId;
    r->desc = e.Desc;
    r->tag = Rights ? rnRight : rnRole;
    auto* node = new QTreeWidgetItem(Root, {Q(r->caption)});
    SetNodeImage(node, RoleNodeImage(r->tag));
    node->setData(0, kRecRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(r)));
    // A fresh node starts as not asked, so the first click after a reload fetches the members
    // again even when records for them are already held.
    node->setData(0, kClickRole, 0);
  }
  Root->setExpanded(true);
}

// Selects the node, then either sends a request or fills a list. The roots are listed straight
// from their child nodes and switch the page at once. For a right the page changes when
// OnRolesOfRight gets its answer, and for a role it changes in tv_roleClick.
void Tfrmrole_tree::tv_roleMouseDown(QTreeWidgetItem* Node) {
  GlobalCurrSelectRoleNode = Node;
  TRightRec* r = NodeRec(Node);
  if (!r) return;
  switch (r->tag) {
    case rnRight: {
      FCore->AskRolesOfRight(r->id, localEid);
      break;
    }
    case rnRole:
      FCore->AskRightsOfRole(r->id);
      break;
    case rnAllRights:
      lv_allright->clear();
      for (int i = 0; i < Node->childCount(); ++i) {
        TRightRec* c = NodeRec(Node->child(i));
        new QTreeWidgetItem(lv_allright, {Q(c->caption), Q(c->desc), QString::number(c->id)});
      }
      pc_right->setCurrentWidget(ts_allright);
      break;
    case rnAllRoles:
      lv_allrole->clear();
      for (int i = 0; i < Node->childCount(); ++i) {
        TRightRec* c = NodeRec(Node->child(i));
        new QTreeWidgetItem(lv_allrole, {Q(c->caption), Q(c->desc), QString::number(c->id)});
      }
      pc_right->setCurrentWidget(ts_allrole);
      break;
    default:
      break;
  }
}

void Tfrmrole_tree::OnRolesOfRight(int32_t RightId, const std::vector<int32_t>& RoleIds) {
  TRightRec* right = NodeRec(GlobalCurrSelectRoleNode);
  // Only while that right is the node selected.
  if (!right || right->tag != rnRight || right->id != RightId) return;
  lv_rightrole->clear();
  for (int32_t roleid : RoleIds) {
    auto it = RoleLst_Hash.find(std::to_string(roleid));
    // A role id without a record still gets a row, with blank texts, so the row count equals the
    // number of ids. For ids 4 and 9 with only 4 known, the second row is blank.
    if (it == RoleLst_Hash.end())
      new QTreeWidgetItem(lv_rightrole, {QString(), QString()});
    else
      new QTreeWidgetItem(lv_rightrole, {Q(it->second->caption), Q(it->second->desc)});
  }
  mm_roledesc->clear();
  lbl_rightname->setText(Q(right->caption));
  lbl_rightdesc->setText(Q(right->desc));
  pc_right->setCurrentWidget(ts_rightrole);
}

void Tfrmrole_tree::OnRightsOfRole(int32_t RoleId, const std::vector<TRoleRight>& Rights) {
  TRightRec* role = NodeRec(GlobalCurrSelectRoleNode);
  // An answer for a role that is no longer selected is dropped, or it would overwrite the rights
  // of the one now shown.
  if (!role || role->tag != rnRole || role->id != RoleId) return;
  lv_roleright->clear();
  for (const auto& [id, caption] : Rights) new QTreeWidgetItem(lv_roleright, {Q(caption), QString::number(id)});
}

// Fills the role page and settles the members by the node's state: 1 shows the records held, 0
// sends a request, and 2 sends nothing because one is already under way. For other nodes it just
// leaves the add action disabled.
void Tfrmrole_tree::tv_roleClick(QTreeWidgetItem* Node) {
  act_useradd->setEnabled(false);
  TRightRec* r = NodeRec(Node);
  if (r && r->tag == rnRole) {
    pc_right->setCurrentWidget(ts_roleuser);
    edt_rolename->setText(Q(r->caption));
    mm_roledesc->setPlainText(Q(r->desc));
    // These two are the values btn_roleeditClick compares with to see whether anything was
    // changed.
    org_rolename = r->caption;
    org_roleDesc = r->desc;
    lbl_roleright->setText(Q(r->caption));
    ClearMembers();
    // Set before the answer arrives, so that a member passed to KeepMember in the meantime is
    // added to the list on show.
    FShownRole = r->id;
    const int click = Node->data(0, kClickRole).toInt();
    if (click == 1) {
      ShowMembers(r->id);
    } else if (click == 0) {
      // Marked loaded when the answer comes: a lost answer is asked again.
      Node->setData(0, kClickRole, 2);
      FCore->AskMembers(r->id, localEid);
    }
  }
  // The picker starts from the members: only once they are here.
  act_useradd->setEnabled(r && r->tag == rnRole && NodeRec(GlobalCurrSelectRoleNode) == r && MembersLoaded(Node));
}

// Does in code what a left click does. setCurrentItem emits neither itemPressed nor itemClicked,
// so both handlers are called by hand, press before click, because tv_roleClick relies on the
// selection made by the press.
void Tfrmrole_tree::ClickNode(QTreeWidgetItem* Node) {
  tv_role->setCurrentItem(Node);
  tv_roleMouseDown(Node);
  tv_roleClick(Node);
}

namespace {
// The item has no parent yet; the caller hands it to lv_roleuser, which then owns it.
// SelectedMembers reads the user id back from column 2, so the order of the columns matters.
QTreeWidgetItem* MemberItem(TRoleUser* U) {
  auto* row = new QTreeWidgetItem(QStringList{Q(U->realname), Q(U->username), QString::number(U->userid)});
  row->setData(0, kRecRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(U)));
  return row;
}
}  // namespace

// The row and its key go in together: RoleUserNodeHash is what tells KeepMember and DropMembers
// who is listed.
void Tfrmrole_tree::AddMemberRow(TRoleUser* U) {
  lv_roleuser->addTopLevelItem(MemberItem(U));
  RoleUserNodeHash[MemberKey(U->userid, U->roleid)] = U;
}

// Empties the list on show but leaves FRoleMemberList and RoleMemberHash alone, so a loaded role
// can be shown again without a request. The fill is cancelled first, because its next step would
// read the rows cleared here.
void Tfrmrole_tree::ClearMembers() {
  FFill->Cancel();
  FFillRows.clear();
  lv_roleuser->clear();
  RoleUserNodeHash.clear();
}

void Tfrmrole_tree::ShowMembers(int32_t RoleId) {
  ClearMembers();
  FShownRole = RoleId;
  // Every member counts as listed at once; a large role's rows follow in slices, the gauge
  // moving, and a row dropped on the way is skipped.
  for (const auto& u : FRoleMemberList)
    if (u->roleid == RoleId && u->tag == 0) {
      FFillRows.push_back(u.get());
      // The key is entered before the row exists, so a KeepMember call during the fill finds the
      // member listed and adds no second row.
      RoleUserNodeHash[MemberKey(u->userid, RoleId)] = u.get();
    }
  // A QProgressBar whose minimum and maximum are both 0 shows a busy bar, so an empty role gets a
  // maximum of 1.
  gauge->setMaximum(static_cast<int>(std::max<size_t>(FFillRows.size(), 1)));
  gauge->setValue(0);
  // Adds one slice and returns whether rows remain; next keeps its place between calls. With 5
  // rows and a step of 2, the slices end at 2, 4 and 5, and the results are true, true and false.
  auto step = [this, next = size_t{0}]() mutable {
    QList<QTreeWidgetItem*> items;
    const size_t end = std::min(FFillRows.size(), next + kFillStep);
    for (; next < end; ++next)
      if (TRoleUser* u = FFillRows[next]; u->tag == 0 && RoleUserNodeHash.count(MemberKey(u->userid, u->roleid)))
        items.push_back(MemberItem(u));
    lv_roleuser->addTopLevelItems(items);
    gauge->setValue(static_cast<int>(next));
    return next < FFillRows.size();
  };
  auto done = [this] {
    FFillRows.clear();
    gauge->setValue(gauge->maximum());
  };
  // A list that fits in one slice is filled before this method returns, without the runner.
  if (FFillRows.size() <= kFillStep) {
    step();
    done();
    return;
  }
  FFill->Run(step, done);
}

// Tells a missing answer from an empty one: nullopt puts the node back to not asked, while an
// empty vector means the role has no members and counts as loaded.
void Tfrmrole_tree::OnMembers(int32_t RoleId, const std::optional<std::vector<int32_t>>& Users) {
  const int32_t roleid = RoleId;
  QTreeWidgetItem* node = RoleNode(roleid);
  if (!Users) {  // no answer: the next click asks again
    if (node && node->data(0, kClickRole).toInt() == 2) node->setData(0, kClickRole, 0);
    return;
  }
  // Marked even when another role is selected by now; the next click on this one then shows the
  // records without a request.
  if (node) node->setData(0, kClickRole, 1);
  for (int32_t user : *Users) {
    const std::string key = MemberKey(user, roleid);
    if (auto it = RoleMemberHash.find(key); it != RoleMemberHash.end()) {
      // A record dropped earlier has tag -1; setting 0 brings it back instead of making a second
      // one under the same key.
      it->second->tag = 0;  // the server holds it
      continue;
    }
    auto u = std::make_unique<TRoleUser>();
    u->userid = user;
    u->roleid = roleid;
    // A user missing from the model keeps empty names, and the row then shows the id alone.
    if (auto it = FModel.UserHash.find(std::to_string(user)); it != FModel.UserHash.end()) {
      u->username = it->second->username;
      u->realname = it->second->realname;
    }
    // The raw pointer is taken while u still owns the record; the move on the next line hands over
    // ownership, and the record stays at its address.
    RoleMemberHash.emplace(key, u.get());
    FRoleMemberList.push_back(std::move(u));
  }
  // Shown only while that role is the one selected.
  TRightRec* selected = NodeRec(GlobalCurrSelectRoleNode);
  if (!selected || selected->tag != rnRole || selected->id != roleid) return;
  act_useradd->setEnabled(true);
  // tv_roleClick cleared the list before it asked, so an empty answer needs no fill.
  if (!Users->empty()) ShowMembers(roleid);
}

// Checks the edited name and description and sends them; record and tree change only when
// OnRenamed reports success. An empty name is ignored without a message. Both texts are trimmed
// first, so " Clerk " is compared and sent as "Clerk".
void Tfrmrole_tree::btn_roleeditClick() {
  TRightRec* r = NodeRec(GlobalCurrSelectRoleNode);
  const std::string name = TrimString(edt_rolename->text().toStdString());
  const std::string desc = TrimString(mm_roledesc->toPlainText().toStdString());
  if (!r || r->tag != rnRole || name.empty()) return;
  for (int i = 0; i < GlobalAllRoleNode->childCount(); ++i) {
    QTreeWidgetItem* other = GlobalAllRoleNode->child(i);
    // The selected role itself is skipped, so a change to the description alone is not taken for a
    // duplicate name. The comparison covers the roles listed for the chosen company.
    if (other != GlobalCurrSelectRoleNode && NodeRec(other)->caption == name) {
      ConsolePrompter().Information(kSys, "角色名为：'" + name + "'已经存在,不允许同时存在两个相同的角色名称！");
      return;
    }
  }
  if (name == org_rolename && desc == org_roleDesc) return;
  if (!ConsolePrompter().Confirm(kSys, "您确定要修改角色吗？")) return;
  FCore->Rename(r->id, name, desc, localEid);
}

void Tfrmrole_tree::DeleteRole() {
  TRightRec* r = NodeRec(GlobalCurrSelectRoleNode);
  if (!r || r->tag != rnRole) return;
  if (!ConsolePrompter().Confirm(kSys, "您确定要删除选中的角色:" + Quoted(r->caption) + "吗？")) return;
  // Nothing is removed here; the node and the record go in OnDeleted once the server has agreed.
  FCore->Delete(r->id);
}

void Tfrmrole_tree::RoleProperties() {
  TRightRec* r = NodeRec(GlobalCurrSelectRoleNode);
  if (!r || r->tag != rnRole) return;
  ConsolePrompter().Information("角色属性", "角色名称：" + r->caption + "\n\n角色描述：" + r->desc);
}

// An empty list means no menu, which is the case for rights, for their root and for empty space.
QList<QAction*> Tfrmrole_tree::NodeMenuActions(QTreeWidgetItem* Node) const {
  const TRightRec* r = NodeRec(Node);
  if (!r) return {};
  if (r->tag == rnRole) return {act_roleadd, act_roleedit, act_roledel, act_useradd, act_roleprop};
  if (r->tag == rnAllRoles) return {act_roleadd};
  return {};
}

void Tfrmrole_tree::OnRenamed(bool Ok, int32_t RoleId, const std::string& Caption, const std::string& Desc) {
  if (!Ok) {
    ConsolePrompter().Information(kSys, "修改角色失败！");
    return;
  }
  // Found by id and not by selection, because the user may have moved on while the request was
  // under way. The record is updated even when the role has no node at the moment.
  if (auto it = RoleLst_Hash.find(std::to_string(RoleId)); it != RoleLst_Hash.end()) {
    it->second->caption = Caption;
    it->second->desc = Desc;
    if (QTreeWidgetItem* node = RoleNode(RoleId)) node->setText(0, Q(it->second->caption));
    // While the role is still selected, the compared values move to the stored ones; pressing the
    // button again with the same texts then counts as no change.
    if (NodeRec(GlobalCurrSelectRoleNode) == it->second) {
      org_rolename = it->second->caption;
      org_roleDesc = it->second->desc;
      lbl_roleright->setText(Q(org_rolename));
    }
  }
  ConsolePrompter().Information(kSys, "修改角色成功！");
}

// Takes the role apart in a fixed order: hash entry, node, record. RoleNode reads the record of
// each node it passes, so the record has to outlive the search and the node.
void Tfrmrole_tree::OnDeleted(bool Ok, int32_t RoleId) {
  const int32_t roleid = RoleId;
  if (!Ok) {
    ConsolePrompter().Information(kSys, "删除角色失败！");
    return;
  }
  auto it = RoleLst_Hash.find(std::to_string(roleid));
  if (it == RoleLst_Hash.end()) return;
  // Copied out because erasing the entry invalidates the iterator, and the record's address is
  // still needed below.
  TRightRec* rec = it->second;
  RoleLst_Hash.erase(it);
  if (QTreeWidgetItem* node = RoleNode(roleid)) {
    if (GlobalCurrSelectRoleNode == node) GlobalCurrSelectRoleNode = nullptr;
    delete node;
  }
  std::erase_if(RoleTreeItems, [rec](const std::unique_ptr<TRightRec>& r) { return r.get() == rec; });
  ClearMembers();
  // With no role shown, a later KeepMember for the deleted role adds no row.
  FShownRole = 0;
  // Nothing shows the deleted role any more: its fields are emptied and the roles left listed.
  edt_rolename->clear();
  mm_roledesc->clear();
  org_rolename.clear();
  org_roleDesc.clear();
  lbl_roleright->clear();
  lv_roleright->clear();
  ClickNode(GlobalAllRoleNode);
}

// Rights in tree order, empty until the catalogue has arrived. The pointers stay owned by
// RoleTreeItems.
std::vector<TRightRec*> Tfrmrole_tree::CatalogueRights() const {
  std::vector<TRightRec*> out;
  for (int i = 0; i < GlobalAllGrightNode->childCount(); ++i) out.push_back(NodeRec(GlobalAllGrightNode->child(i)));
  return out;
}

TRightRec* Tfrmrole_tree::RightRec(int32_t RightId) const {
  auto it = Role_Right.find(std::to_string(RightId));
  return it == Role_Right.end() ? nullptr : it->second;
}

void Tfrmrole_tree::AddRole() {
  // localEid is 0 until a company is clicked, and a new role needs one to belong to.
  if (localEid == 0) {
    ConsolePrompter().Information(kSys, "请在左边选择指定的公司,然后添加角色!");
    return;
  }
  Tfrmrole_box box(*this, 1, 0, localEid, this);
  ConsoleDialogRunner().Run(box);
}

void Tfrmrole_tree::EditRole() {
  TRightRec* r = NodeRec(GlobalCurrSelectRoleNode);
  if (!r || r->tag != rnRole) {
    ConsolePrompter().Information(kSys, "请选中需要修改的角色！");
    return;
  }
  Tfrmrole_box box(*this, 2, r->id, localEid, this);
  // Filled from the record, so text typed on the page but not yet stored does not reach the
  // dialog.
  box.edt_name->setText(Q(r->caption));
  box.mm_desc->setPlainText(Q(r->desc));
  ConsoleDialogRunner().Run(box);
}

// Takes over a role that has been stored: the record is made or updated, and the node is shown as
// if clicked. A new role gets a node only if its company is still the chosen one; without a node
// the record is kept and the display stays as it is.
void Tfrmrole_tree::RoleStored(bool Create, int32_t RoleId, const std::string& Caption, const std::string& Desc,
                               int32_t CompanyId, const std::vector<std::pair<int32_t, std::string>>& Rights) {
  TRightRec* r = KeepRec(RoleLst_Hash, RoleId);
  r->id = r->roleid = RoleId;
  r->caption = Caption;
  r->desc = Desc;
  r->companyid = CompanyId;
  r->tag = rnRole;
  QTreeWidgetItem* node = RoleNode(RoleId);
  if (Create && !node && CompanyId == localEid) {
    node = new QTreeWidgetItem(GlobalAllRoleNode, {Q(Caption)});
    SetNodeImage(node, niRole);
    node->setData(0, kRecRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(r)));
    // State 1 makes tv_roleClick show the empty list without a request and enables adding users at
    // once.
    node->setData(0, kClickRole, 1);  // a new role has no members
  }
  if (!node) return;
  node->setText(0, Q(Caption));
  tv_role->setCurrentItem(node);
  // Has to be set by hand, as setCurrentItem emits no press, and before tv_roleClick, which
  // enables adding users only for the selected node.
  GlobalCurrSelectRoleNode = node;
  // The role stored is the one shown: its name, description, members and rights.
  tv_roleClick(node);
  // The rights come from the caller; tv_roleMouseDown, which would request them, is not called
  // here.
  lv_roleright->clear();
  for (const auto& [id, caption] : Rights) new QTreeWidgetItem(lv_roleright, {Q(caption), QString::number(id)});
}

TRightRec* Tfrmrole_tree::SelectedRole() const {
  TRightRec* r = NodeRec(GlobalCurrSelectRoleNode);
  return r && r->tag == rnRole ? r : nullptr;
}

// Also finds members that were dropped; their tag is -1, so a result that is not null does not
// prove membership.
TRoleUser* Tfrmrole_tree::Member(int32_t UserId, int32_t RoleId) const {
  auto it = RoleMemberHash.find(MemberKey(UserId, RoleId));
  return it == RoleMemberHash.end() ? nullptr : it->second;
}

// Makes the user a member in the local records, reusing a dropped record if there is one, and adds
// a row when that role is on show and the user is not yet listed.
TRoleUser* Tfrmrole_tree::KeepMember(int32_t UserId, int32_t RoleId) {
  TRoleUser* u = Member(UserId, RoleId);
  if (!u) {
    auto rec = std::make_unique<TRoleUser>();
    rec->userid = UserId;
    rec->roleid = RoleId;
    if (auto it = FModel.UserHash.find(std::to_string(UserId)); it != FModel.UserHash.end()) {
      rec->username = it->second->username;
      rec->realname = it->second->realname;
    }
    u = rec.get();
    RoleMemberHash.emplace(MemberKey(UserId, RoleId), u);
    FRoleMemberList.push_back(std::move(rec));
  }
  u->tag = 0;
  if (RoleId == FShownRole && !RoleUserNodeHash.count(MemberKey(UserId, RoleId))) AddMemberRow(u);
  return u;
}

// Marks the members as dropped and removes their rows. The records stay in FRoleMemberList,
// because a running fill may still hold pointers to them in FFillRows.
void Tfrmrole_tree::DropMembers(const std::vector<int32_t>& Users, int32_t RoleId) {
  bool shown = false;
  for (int32_t user : Users) {
    if (TRoleUser* u = Member(user, RoleId)) u->tag = -1;
    // The erase stands on the left so that it runs for every user. With shown first, the || would
    // skip the erase after the first hit, and the later users would keep their rows.
    shown = RoleUserNodeHash.erase(MemberKey(user, RoleId)) > 0 || shown;
  }
  if (!shown || RoleId != FShownRole) return;
  // One pass over the rows, whatever the number dropped.
  QList<QTreeWidgetItem*> rows = lv_roleuser->invisibleRootItem()->takeChildren();
  QList<QTreeWidgetItem*> kept;
  kept.reserve(rows.size());
  // takeChildren gave the rows to this method, so each is either put back or deleted. Dropping
  // user 8 from rows 7, 8, 9 leaves 7, 9 in their old order.
  for (QTreeWidgetItem* row : rows) {
    const auto* u = reinterpret_cast<TRoleUser*>(row->data(0, kRecRole).value<quintptr>());
    if (u && RoleUserNodeHash.count(MemberKey(u->userid, u->roleid)))
      kept.push_back(row);
    else
      delete row;
  }
  lv_roleuser->addTopLevelItems(kept);
}

// Gathers the roles first, so each is handled once however many of the users it has. With user 7
// in roles 2 and 5 and user 8 in role 5, DropMembers runs twice; in role 2 it finds no record for
// user 8 and passes over it.
void Tfrmrole_tree::DropMembersEverywhere(const std::vector<int32_t>& Users) {
  const std::unordered_set<int32_t> users(Users.begin(), Users.end());
  std::unordered_set<int32_t> roles;
  for (const auto& u : FRoleMemberList)
    if (users.count(u->userid) && u->tag != -1) roles.insert(u->roleid);
  for (int32_t role : roles) DropMembers(Users, role);
}

// Reads only the records held here. For a role whose members were not loaded yet, an empty result
// does not mean it has none.
std::vector<TRoleUser*> Tfrmrole_tree::Members(int32_t RoleId) const {
  std::vector<TRoleUser*> out;
  for (const auto& u : FRoleMemberList)
    if (u->roleid == RoleId && u->tag == 0) out.push_back(u.get());
  return out;
}

std::vector<int32_t> Tfrmrole_tree::SelectedMembers() const {
  std::vector<int32_t> out;
  for (int i = 0; i < lv_roleuser->topLevelItemCount(); ++i)
    if (QTreeWidgetItem* row = lv_roleuser->topLevelItem(i); row->isSelected()) out.push_back(row->text(2).toInt());
  return out;
}

void Tfrmrole_tree::UpdateMemberActions() {
  const size_t n = lv_roleuser->selectedItems().size();
  // AssignRoles works on a single user, so the action needs exactly one selected row.
  act_userrole->setEnabled(n == 1);
}

void Tfrmrole_tree::AddUsers() {
  TRightRec* role = SelectedRole();
  // Checked again although the action can be disabled: a right press moves the selection without
  // passing through tv_roleClick, so the action may still be enabled from the role clicked before.
  if (!role || !MembersLoaded(GlobalCurrSelectRoleNode)) return;
  Tfrmuser_box box(*this, FModel, role->id, localEid, this);
  ConsoleDialogRunner().Run(box);
}

void Tfrmrole_tree::DeleteUsers() {
  TRightRec* role = SelectedRole();
  const std::vector<int32_t> users = SelectedMembers();
  if (users.empty()) {
    ConsolePrompter().Information(kSys, "请选中要删除的用户,\n\r\n\r提示：可以通过多选，单选需要删除的用户！");
    return;
  }
  if (!role) return;
  Tfrmrole_user box(*this, FModel, Tfrmrole_user::gaDelete, role->id, 0, localEid, users, this);
  ConsoleDialogRunner().Run(box);
}

// Runs from the event queue after a drop, when the selection may have changed, so role and users
// are read again and a move onto the same role is ignored.
void Tfrmrole_tree::MoveUsers(int32_t NewRoleId) {
  TRightRec* role = SelectedRole();
  const std::vector<int32_t> users = SelectedMembers();
  if (!role || users.empty() || NewRoleId == role->id) return;
  Tfrmrole_user box(*this, FModel, Tfrmrole_user::gaMove, role->id, NewRoleId, localEid, users, this);
  ConsoleDialogRunner().Run(box);
}

// Gives the role node under the mouse, or nullptr over empty space, a root or a right. The
// selected role is refused as well, since the dragged members are already in it.
QTreeWidgetItem* Tfrmrole_tree::DropTarget(const QPoint& At) const {
  QTreeWidgetItem* node = tv_role->itemAt(At);
  TRightRec* r = NodeRec(node);
  if (!r || r->tag != rnRole || node == GlobalCurrSelectRoleNode || !SelectedRole()) return nullptr;
  return node;
}

bool Tfrmrole_tree::MemberDragAccepted(QEvent::Type Type, const QObject* Source, const QPoint& At) const {
  // A drag from another application has a null source and is refused here too.
  if (Source != lv_roleuser) return false;
  // Refusing the enter would refuse the whole drag: the node under the mouse is judged on
  // each move and on the drop.
  return Type == QEvent::DragEnter || DropTarget(At);
}

// Handles the three drag events of the role tree itself and returns true for them, so the tree's
// own drop handling never sees them; everything else goes on to QWidget.
bool Tfrmrole_tree::eventFilter(QObject* Watched, QEvent* Event) {
  const QEvent::Type type = Event->type();
  if (Watched != tv_role->viewport() || (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop))
    return QWidget::eventFilter(Watched, Event);
  // Qt's enter and move events derive from QDropEvent, so one cast serves the three types let
  // through above.
  auto* e = static_cast<QDropEvent*>(Event);
  const QPoint at = e->position().toPoint();
  if (!MemberDragAccepted(type, e->source(), at)) {
    e->ignore();
    return true;
  }
  e->acceptProposedAction();
  if (type != QEvent::Drop) return true;
  // DropTarget cannot be null here, because MemberDragAccepted has just required one for a drop.
  // The id is passed on rather than the node, which may be gone by the time the queued call runs.
  const int32_t role = NodeRec(DropTarget(at))->id;
  // The dialog is modal: open it once the drag has ended.
  QMetaObject::invokeMethod(
      this, [this, role] { MoveUsers(role); }, Qt::QueuedConnection);
  return true;
}

void Tfrmrole_tree::AssignRoles() {
  const std::vector<int32_t> users = SelectedMembers();
  if (users.size() != 1 || localEid == 0) return;
  // The answer comes to the callback in the constructor that opens Tfrmroles_select with the
  // user's id.
  FCore->AskMemberRoles(users[0], localEid);
}

}  // namespace corlane
