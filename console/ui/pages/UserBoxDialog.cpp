/*
 * Lets an operator put together the member list of one role and hands it to a core object for
 * storing. Three tabs (name search, department tree, whole company) feed Choose, which adds users
 * to lv_dest and PickedUserHash; both must hold the same ids, so additions and removals change the
 * two together. On confirmation the list goes to FCore, whose callbacks show progress, bring the
 * role page up to date after a stored step, and either close the dialog or make it ready for
 * another try. The widgets must exist before the list is filled, and the list's members before
 * FCore is made.
 */
#include "console/ui/pages/UserBoxDialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <algorithm>

#include "console/ui/core/ConsoleText.h"
#include "console/ui/core/OrgModel.h"
#include "console/ui/core/Prompter.h"
#include "console/ui/core/UserRowsModel.h"
#include "console/ui/pages/NodeIcons.h"
#include "console/ui/pages/RoleTreePage.h"

namespace corlane {

namespace {
constexpr const char* kSys = "系统提示";
constexpr int kKindRole = Qt::UserRole;    // department-tree nodes: 1 company, 2 department, -4 user
constexpr int kIdRole = Qt::UserRole + 1;  // the department id, or the user id
constexpr int kUserKind = -4;

// Gives lv_search and lv_dest the same three columns. RowUser takes the id from the third, so the
// column order here, in UserRow and in Search has to stay the same.
QTreeWidget* UserList(QWidget* Parent, const char* Name) {
  auto* l = new QTreeWidget(Parent);
  l->setObjectName(Name);
  l->setRootIsDecorated(false);
  l->setUniformRowHeights(true);
  l->setSelectionMode(QAbstractItemView::ExtendedSelection);
  l->setHeaderLabels({QString::fromUtf8("用户名称"), QString::fromUtf8("登录名称"), QString::fromUtf8("ID标识")});
  ShowNodeImages(l, niUser);
  return l;
}

/// A row (full name, login name, user id) of a directory user; empty names when unknown.
QTreeWidgetItem* UserRow(const TOrgModel& M, int32_t UserId) {
  // UserHash is keyed by the decimal text of the id: user 42 is looked up as "42".
  auto it = M.UserHash.find(std::to_string(UserId));
  const TRoleUser* u = it == M.UserHash.end() ? nullptr : it->second;
  return new QTreeWidgetItem(
      QStringList{u ? Q(u->realname) : QString(), u ? Q(u->username) : QString(), QString::number(UserId)});
}

// The id is kept in the row as the text of column 2, so a row showing 1024 there yields 1024. That
// text is what gets stored or removed, not a mere label.
int32_t RowUser(const QTreeWidgetItem* Row) { return Row->text(2).toInt(); }
}  // namespace

Tfrmuser_box::Tfrmuser_box(Tfrmrole_tree& Page, TOrgModel& Model, int32_t RoleId, int32_t CompanyId, QWidget* AParent)
    : QDialog(AParent), groleid(RoleId), gcompanyid(CompanyId), FPage(Page), FModel(Model) {
  setObjectName("frmuser_box");
  setWindowTitle(QString::fromUtf8("选择用户"));
  CreateLayout();
  // The chosen list starts with the role's members.
  QList<QTreeWidgetItem*> rows;
  std::vector<int32_t> members;
  for (TRoleUser* u : FPage.Members(groleid)) {
    // A user met twice among the page's members gets one row and one entry in members; insert
    // reports false the second time.
    if (!PickedUserHash.insert(u->userid).second) continue;
    rows.push_back(UserRow(FModel, u->userid));
    members.push_back(u->userid);
  }
  lv_dest->addTopLevelItems(rows);
  // The core receives the starting members, and members is moved from, so it must not be read
  // below this point.
  FCore = new TUserBoxCore(
      this, FModel, groleid, gcompanyid, std::move(members),
      {[this](const std::string& bm, const std::vector<int32_t>& users) {
         // DeptNode gives nil when the tree has no such department, and the users are then
         // dropped.
         if (QTreeWidgetItem* node = DeptNode(bm)) AddUserNodes(node, users);
       },
       [this](bool add) { lbl_progress->setText(QString::fromUtf8(add ? "正在保存" : "正在删除")); },
       [this](const TUserBoxStep& step) { OnStored(step); }, [this](const std::string& text) { OnRefused(text); },
       [this] {
         lbl_progress->clear();
         accept();
       }});
  pc_user->setCurrentWidget(ts_search);
  UpdateCount();
}

Tfrmuser_box::~Tfrmuser_box() = default;

void Tfrmuser_box::CreateLayout() {
  pc_user = new QTabWidget(this);
  ts_search = new QWidget(pc_user);
  edt_search = new QLineEdit(ts_search);
  edt_search->setObjectName("edt_search");
  rb_username = new QRadioButton(QString::fromUtf8("按登录名"), ts_search);
  rb_realname = new QRadioButton(QString::fromUtf8("按真实姓名"), ts_search);
  rb_realname->setChecked(true);
  btn_search = new QPushButton(QString::fromUtf8("查找(&F)"), ts_search);
  lv_search = UserList(ts_search, "lv_search");
  auto* line = new QHBoxLayout();
  line->addWidget(edt_search, 1);
  line->addWidget(btn_search);
  auto* by = new QHBoxLayout();
  by->addWidget(rb_username);
  by->addWidget(rb_realname);
  by->addStretch();
  auto* sl = new QVBoxLayout(ts_search);
  sl->addLayout(line);
  sl->addLayout(by);
  sl->addWidget(lv_search, 1);
  pc_user->addTab(ts_search, QString::fromUtf8("人员查找"));

  ts_org = new QWidget(pc_user);
  tv_dept = new QTreeWidget(ts_org);
  ShowNodeImages(tv_dept);
  tv_dept->setObjectName("tv_dept");
  tv_dept->setHeaderHidden(true);
  tv_dept->setSelectionMode(QAbstractItemView::ExtendedSelection);
  (new QVBoxLayout(ts_org))->addWidget(tv_dept);
  pc_user->addTab(ts_org, QString::fromUtf8("组织结构"));

  ts_all = new QWidget(pc_user);
  // A model of its own: every user of a large company at once.
  lv_all = new QTreeView(ts_all);
  lv_all->setObjectName("lv_all");
  lv_all->setRootIsDecorated(false);
  lv_all->setUniformRowHeights(true);
  lv_all->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // selectedRows, used by btn_addClick, reports a row only when all its columns are selected, so
  // selection has to go by whole rows.
  lv_all->setSelectionBehavior(QAbstractItemView::SelectRows);
  lv_all->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lv_allModel = new TUserRowsModel(lv_all);
  lv_all->setModel(lv_allModel);
  ShowNodeImages(lv_all);
  (new QVBoxLayout(ts_all))->addWidget(lv_all);
  pc_user->addTab(ts_all, QString::fromUtf8("全部人员"));

  btn_add = new QPushButton(QString::fromUtf8("添加(&A)>>"), this);
  btn_del = new QPushButton(QString::fromUtf8("<<删除(&D)"), this);
  auto* mid = new QVBoxLayout();
  mid->addStretch();
  mid->addWidget(btn_add);
  mid->addWidget(btn_del);
  mid->addStretch();
  lv_dest = UserList(this, "lv_dest");
  lbl_count = new QLabel(this);
  auto* dest = new QVBoxLayout();
  dest->addWidget(lbl_count);
  dest->addWidget(lv_dest, 1);
  auto* lists = new QHBoxLayout();
  lists->addWidget(pc_user, 1);
  lists->addLayout(mid);
  lists->addLayout(dest, 1);

  lbl_progress = new QLabel(this);
  btn_ok = new QPushButton(QString::fromUtf8("确定(&O)"), this);
  btn_cancel = new QPushButton(QString::fromUtf8("取消(&C)"), this);
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(lbl_progress);
  buttons->addStretch();
  buttons->addWidget(btn_ok);
  buttons->addWidget(btn_cancel);
  auto* root = new QVBoxLayout(this);
  root->addLayout(lists, 1);
  root->addLayout(buttons);
  resize(760, 480);

  connect(btn_search, &QPushButton::clicked, this, [this] { Search(); });
  connect(edt_search, &QLineEdit::returnPressed, this, [this] {
    // Return on an empty box does nothing. Otherwise the text is selected first, so that the next
    // name typed replaces it.
    if (edt_search->text().isEmpty()) return;
    edt_search->selectAll();
    Search();
  });
  connect(pc_user, &QTabWidget::currentChanged, this, [this] {
    // The tree is built on the first visit and kept, with the users loaded into it; the list of
    // all users is read from the model again on each visit.
    if (pc_user->currentWidget() == ts_org && tv_dept->topLevelItemCount() == 0) BuildDeptTree();
    if (pc_user->currentWidget() == ts_all) ShowAllUsers();
  });
  connect(tv_dept, &QTreeWidget::itemPressed, this, [this](QTreeWidgetItem* i) {
    // itemPressed comes for other mouse buttons too; without this test a right click would fold
    // the node and load its users.
    if (QApplication::mouseButtons() & Qt::LeftButton) DeptNodePressed(i);
  });
  connect(tv_dept, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* i) {
    // A department's id role holds text, a user's holds a number, so the kind is tested before
    // toInt. With several nodes selected a double click adds nobody.
    if (i->data(0, kKindRole).toInt() == kUserKind && tv_dept->selectedItems().size() == 1) Choose({i->data(0, kIdRole).toInt()});
  });
  connect(lv_all, &QTreeView::doubleClicked, this, [this](const QModelIndex& i) {
    if (const TRoleUser* u = lv_allModel->User(i.row())) Choose({u->userid});
  });
  connect(lv_search, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* i) { Choose({RowUser(i)}); });
  connect(lv_dest, &QTreeWidget::itemDoubleClicked, this, [this] { btn_delClick(); });
  connect(btn_add, &QPushButton::clicked, this, [this] { btn_addClick(); });
  connect(btn_del, &QPushButton::clicked, this, [this] { btn_delClick(); });
  connect(btn_ok, &QPushButton::clicked, this, [this] { btn_okClick(); });
  connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Counts the rows of lv_dest, so it has to run after each change to that list.
void Tfrmuser_box::UpdateCount() {
  lbl_count->setText(QString::fromUtf8("已选中用户数：") + QString::number(lv_dest->topLevelItemCount()));
}

// Results pile up over several searches: rows found earlier stay, and FFound leads to the row of a
// user found again. If one search finds 7 and 9 and the next 9 and 12, only 12 gets a new row,
// while 9 is selected again, ready for the add button.
void Tfrmuser_box::Search() {
  QList<QTreeWidgetItem*> added;
  for (const TRoleUser* u : FindCompanyUsers(FModel, gcompanyid, edt_search->text().toStdString(), rb_username->isChecked())) {
    if (auto it = FFound.find(u->userid); it != FFound.end()) {
      it->second->setSelected(true);
      continue;
    }
    auto* row = new QTreeWidgetItem(QStringList{Q(u->realname), Q(u->username), QString::number(u->userid)});
    FFound.emplace(u->userid, row);
    added.push_back(row);
  }
  lv_search->addTopLevelItems(added);
  // An item can be selected only once it belongs to a tree, hence this second pass after the rows
  // were added.
  for (QTreeWidgetItem* row : added) row->setSelected(true);
}

// Walks the departments with a stack instead of recursion. The last entry is taken first, so
// siblings are pushed in reverse: for A (with children A1, A2) and B the stack starts as B, A; A
// is taken and pushes A2, A1, and nodes appear in the order A, A1, A2, B.
void Tfrmuser_box::BuildDeptTree() {
  TDepartment* company = FModel.Company(gcompanyid);
  auto* root = new QTreeWidgetItem(tv_dept, {company ? Q(company->name) : QString::number(gcompanyid)});
  root->setData(0, kKindRole, 1);
  SetNodeImage(root, niCompany);
  // Depth first, children in the model's order.
  std::vector<std::pair<QTreeWidgetItem*, TDepartment*>> todo;
  for (auto it = FModel.DepartmentTree.rbegin(); it != FModel.DepartmentTree.rend(); ++it)
    if ((*it)->eid == gcompanyid) todo.emplace_back(root, *it);
  while (!todo.empty()) {
    auto [parent, d] = todo.back();
    todo.pop_back();
    auto* node = new QTreeWidgetItem(parent, {Q(d->name)});
    node->setData(0, kKindRole, 2);
    SetNodeImage(node, niDeptClosed);
    node->setData(0, kIdRole, Q(d->bm));
    // emplace keeps the first node if a department id occurs twice, so DeptNode then leads to that
    // one.
    FDepts.emplace(d->bm, node);
    for (auto it = d->obj.rbegin(); it != d->obj.rend(); ++it) todo.emplace_back(node, *it);
  }
  root->setExpanded(true);
}

QTreeWidgetItem* Tfrmuser_box::DeptNode(const std::string& Bm) const {
  auto it = FDepts.find(Bm);
  return it == FDepts.end() ? nullptr : it->second;
}

void Tfrmuser_box::DeptNodePressed(QTreeWidgetItem* Node) {
  gvirtualsournode = Node;
  // A user node or an empty company node has nothing to unfold. A department without children goes
  // on, because its users may not have been loaded yet.
  if (!Node || (Node->data(0, kKindRole).toInt() != 2 && Node->childCount() == 0)) return;
  tv_dept->setCurrentItem(Node);
  Node->setExpanded(!Node->isExpanded());
  if (Node->data(0, kKindRole).toInt() != 2) return;
  // When OpenDept returns users they are added at once; otherwise nothing is added here, and the
  // core's callback can add them later by department id.
  if (const auto users = FCore->OpenDept(Node->data(0, kIdRole).toString().toStdString())) AddUserNodes(Node, *users);
}

// Safe to call again with the same users: the set starts with the user nodes already there, and
// sub-departments are passed over by kind. With 5 and 8 present, the list 8, 9, 9 adds a single
// node for 9.
void Tfrmuser_box::AddUserNodes(QTreeWidgetItem* DeptNode, const std::vector<int32_t>& Users) {
  std::unordered_set<int32_t> there;
  for (int i = 0; i < DeptNode->childCount(); ++i)
    if (QTreeWidgetItem* c = DeptNode->child(i); c->data(0, kKindRole).toInt() == kUserKind)
      there.insert(c->data(0, kIdRole).toInt());
  for (int32_t user : Users) {
    if (!there.insert(user).second) continue;
    auto it = FModel.UserHash.find(std::to_string(user));
    // A user missing from UserHash still gets a node, without text but with its id, and can be
    // chosen like the others.
    auto* node = new QTreeWidgetItem(DeptNode, {it == FModel.UserHash.end() ? QString() : Q(it->second->realname)});
    node->setData(0, kKindRole, kUserKind);
    SetNodeImage(node, niUser);
    node->setData(0, kIdRole, user);
  }
}

void Tfrmuser_box::ShowAllUsers() { lv_allModel->SetRows(CompanyUsers(FModel, gcompanyid)); }

// The way into the chosen list for all three tabs. Users already in PickedUserHash are skipped, so
// callers may pass duplicates; with 4 chosen, the list 4, 6, 6 adds one row for 6.
void Tfrmuser_box::Choose(const std::vector<int32_t>& Users) {
  QList<QTreeWidgetItem*> rows;
  for (int32_t user : Users)
    if (PickedUserHash.insert(user).second) rows.push_back(UserRow(FModel, user));
  lv_dest->addTopLevelItems(rows);
  UpdateCount();
}

void Tfrmuser_box::ChooseFrom(QTreeWidget* List) {
  std::vector<int32_t> users;
  // Selected rows in list order.
  for (QTreeWidgetItemIterator it(List, QTreeWidgetItemIterator::Selected); *it; ++it) {
    if (List == tv_dept) {
      // Selected company and department nodes are skipped: selecting a department does not choose
      // its users.
      if ((*it)->data(0, kKindRole).toInt() == kUserKind) users.push_back((*it)->data(0, kIdRole).toInt());
    } else {
      users.push_back(RowUser(*it));
    }
  }
  Choose(users);
}

void Tfrmuser_box::btn_addClick() {
  QWidget* page = pc_user->currentWidget();
  // The list of all users is a model view without items, so ChooseFrom cannot walk it and its rows
  // are collected below.
  if (page != ts_all) {
    ChooseFrom(page == ts_org ? tv_dept : lv_search);
    return;
  }
  QModelIndexList rows = lv_all->selectionModel()->selectedRows();
  // selectedRows promises no order; sorting makes the users arrive in lv_dest as they stand on
  // screen.
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  std::vector<int32_t> users;
  users.reserve(static_cast<size_t>(rows.size()));
  for (const QModelIndex& i : rows)
    if (const TRoleUser* u = lv_allModel->User(i.row())) users.push_back(u->userid);
  Choose(users);
}

void Tfrmuser_box::btn_delClick() {
  // A row taken out of the list no longer knows it was selected.
  const QList<QTreeWidgetItem*> selected = lv_dest->selectedItems();
  if (selected.isEmpty()) return;
  // Removes many rows in one go: every row is taken out, the selected ones are deleted and the
  // rest put back in their old order. From 4, 6, 9 with 6 selected, 4 and 9 return.
  const std::unordered_set<QTreeWidgetItem*> gone(selected.begin(), selected.end());
  QList<QTreeWidgetItem*> rows = lv_dest->invisibleRootItem()->takeChildren();
  QList<QTreeWidgetItem*> kept;
  kept.reserve(rows.size());
  for (QTreeWidgetItem* row : rows) {
    if (!gone.count(row)) {
      kept.push_back(row);
      continue;
    }
    // The id must leave the set as well, or the user could not be chosen again; it is read before
    // the row is deleted. Rows from takeChildren belong to the caller, so deleting them here is
    // right.
    PickedUserHash.erase(RowUser(row));
    delete row;
  }
  lv_dest->addTopLevelItems(kept);
  UpdateCount();
}

// Reads the list rather than PickedUserHash, since a hash set keeps no order.
std::vector<int32_t> Tfrmuser_box::ChosenUsers() const {
  std::vector<int32_t> out;
  out.reserve(lv_dest->topLevelItemCount());
  for (int i = 0; i < lv_dest->topLevelItemCount(); ++i) out.push_back(RowUser(lv_dest->topLevelItem(i)));
  return out;
}

void Tfrmuser_box::btn_okClick() {
  if (StreamsLeft() > 0) return;  // streams under way
  // False from Confirm closes the dialog straight away. After true the button stays disabled until
  // OnRefused enables it again or the core's last callback closes the dialog.
  if (!FCore->Confirm(ChosenUsers())) {
    accept();
    return;
  }
  btn_ok->setEnabled(false);
}

// The chosen list is left as it is, so the operator can press the button again without choosing
// anew.
void Tfrmuser_box::OnRefused(const std::string& Text) {
  lbl_progress->clear();
  btn_ok->setEnabled(true);
  ConsolePrompter().Information(kSys, Text);
}

// Runs for a stored step, not at the end of the round, so the page keeps what was stored even if a
// later step is refused. Additions go to the page user by user, removals as one batch.
void Tfrmuser_box::OnStored(const TUserBoxStep& Step) {
  if (Step.Add)
    for (int32_t user : Step.Users) FPage.KeepMember(user, groleid);
  else
    FPage.DropMembers(Step.Users, groleid);
}

}  // namespace corlane
