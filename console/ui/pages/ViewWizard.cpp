#include "console/ui/pages/ViewWizard.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "console/net/ConsoleHeads.h"
#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/Prompter.h"
#include "console/ui/core/RequestQueue.h"
#include "console/ui/core/ViewHandle.h"
#include "console/ui/core/ViewRight.h"
#include "console/ui/pages/DialogRunner.h"
#include "console/ui/pages/GlobalIdModule.h"
#include "console/ui/pages/NodeIcons.h"
#include "console/ui/pages/PageKit.h"
#include "console/ui/pages/ViewDropTree.h"
#include "console/ui/pages/ViewLabelDialog.h"
#include "console/ui/pages/ViewListPage.h"

namespace corlane {

namespace {
constexpr int kRefRole = Qt::UserRole;        // the node's record
constexpr int kImageRole = Qt::UserRole + 1;  // its image
constexpr int32_t kOrgTree = 1, kViewTree = 2, kRightTree = 3;
constexpr const char* kSys = "系统提示";
constexpr const char* kLoading = "正在加载数据...";

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

void FillLevels(QComboBox* Box) {
  for (int i = 1; i <= 255; ++i) Box->addItem(QString::number(i));
  Box->setCurrentIndex(0);
}

bool IsUser(int32_t Image) { return Image == viUser || Image == viMember; }

QTreeWidgetItem* TakeItem(QTreeWidgetItem* Node) {
  if (QTreeWidgetItem* p = Node->parent()) return p->takeChild(p->indexOfChild(Node));
  return Node->treeWidget()->takeTopLevelItem(Node->treeWidget()->indexOfTopLevelItem(Node));
}

/// Places Node on Target as How says (Target has a parent: the view root is never a sibling).
void Place(QTreeWidgetItem* Node, QTreeWidgetItem* Target, TMoveKind How, bool First) {
  if (How == mkLastChild) {
    if (First)
      Target->insertChild(0, Node);
    else
      Target->addChild(Node);
    return;
  }
  QTreeWidgetItem* parent = Target->parent();
  const int at = parent->indexOfChild(Target);
  parent->insertChild(How == mkBefore ? at : at + 1, Node);
}

void ExpandAll(QTreeWidgetItem* Node) {
  Node->setExpanded(true);
  for (int i = 0; i < Node->childCount(); ++i) ExpandAll(Node->child(i));
}
}  // namespace

Tfrmviewinfo::Tfrmviewinfo(TOrgModel& Model, TDataModule_GetID* GetID, Tfrmview& List, int32_t Mode, TDepartment* Rec,
                           QWidget* AParent)
    : QDialog(AParent), g_tag(Mode), FModel(Model), FGetID(GetID), FList(List), viewdept(Rec), FTask(new TRequestQueue(this)) {
  setWindowTitle(QString::fromUtf8("配置视图向导"));
  setObjectName("frmviewinfo");
  resize(760, 560);
  CreateLayout();
  connect(FTask, &TRequestQueue::OnHttpOver, this, [this](TIMPacket* p, TIMPacket* r) { OnMembers(p, r); });
  if (Mode == 2 && Rec) {
    org_viewname = Rec->name;
    gviewId = Rec->viewid;
    edt_viewname->setText(Q(Rec->name));
    view_descs->setPlainText(Q(Rec->desc));
    const TViewRight r = IntToViewRight(Rec->vright);
    cb_hide->setChecked(r.Hide);
    cb_disable->setChecked(r.Disable);
    if (r.Level == 0) {
      rb_level0->setChecked(true);
    } else {
      rb_levelx->setChecked(true);
      cb_level->setCurrentIndex(r.Level - 1);
    }
  }
  pc_view->setCurrentWidget(ts_name);
}

Tfrmviewinfo::~Tfrmviewinfo() = default;

void Tfrmviewinfo::CreateLayout() {
  pc_view = new QTabWidget(this);
  pc_view->tabBar()->hide();
  ts_name = Step1();
  ts_add = Step2();
  ts_right = Step3();
  ts_preview = PreviewPage();
  pc_view->addTab(ts_name, QString::fromUtf8("视图名称"));
  pc_view->addTab(ts_add, QString::fromUtf8("视图添加"));
  pc_view->addTab(ts_right, QString::fromUtf8("视图权限"));
  pc_view->addTab(ts_preview, QString::fromUtf8("视图预览"));
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(pc_view);
}

QWidget* Tfrmviewinfo::Step1() {
  auto* page = new QWidget(this);
  edt_viewname = new QLineEdit(page);
  edt_viewname->setMaxLength(100);
  view_descs = new QPlainTextEdit(page);
  cb_hide = new QCheckBox(QString::fromUtf8("隐身(视图内对其它任何人不可见)"), page);
  cb_disable = new QCheckBox(QString::fromUtf8("禁止(视图内不可用)"), page);
  rb_level0 = new QRadioButton(QString::fromUtf8("0级权限"), page);
  rb_levelx = new QRadioButton(QString::fromUtf8("其它权限"), page);
  rb_level0->setChecked(true);
  cb_level = new QComboBox(page);
  FillLevels(cb_level);
  btn_next1 = Button(page, "下一步(&N)", "btn_next1");
  QPushButton* cancel = Button(page, "取消(C)", "btn_cancel1");
  auto* right = new QGroupBox(QString::fromUtf8("视图默认权限"), page);
  auto* rl = new QVBoxLayout(right);
  rl->addWidget(cb_hide);
  rl->addWidget(cb_disable);
  auto* levels = new QHBoxLayout;
  levels->addWidget(rb_level0);
  levels->addWidget(rb_levelx);
  levels->addWidget(cb_level);
  levels->addStretch(1);
  rl->addLayout(levels);
  auto* lay = new QVBoxLayout(page);
  lay->addWidget(new QLabel(QString::fromUtf8("视图名称："), page));
  lay->addWidget(edt_viewname);
  lay->addWidget(new QLabel(QString::fromUtf8("视图描述："), page));
  lay->addWidget(view_descs, 1);
  lay->addWidget(right);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btn_next1);
  buttons->addWidget(cancel);
  lay->addLayout(buttons);
  connect(btn_next1, &QPushButton::clicked, this, [this] { Next1(); });
  connect(cancel, &QPushButton::clicked, this, [this] { Cancel(); });
  return page;
}

QWidget* Tfrmviewinfo::Step2() {
  auto* page = new QWidget(this);
  tv_group = new QTreeWidget(page);
  ShowNodeImages(tv_group);
  tv_group->setObjectName("tv_group");
  tv_group->setHeaderLabel(QString::fromUtf8("组织结构"));
  tv_group->setDragEnabled(true);
  tv_group->setDragDropMode(QAbstractItemView::DragOnly);
  tv_viewtree = new TViewDropTree(page);
  ShowNodeImages(tv_viewtree);
  tv_viewtree->setObjectName("tv_viewtree");
  tv_viewtree->setHeaderLabel(QString::fromUtf8("视图结构"));
  tv_viewtree->setContextMenuPolicy(Qt::CustomContextMenu);
  tv_viewtree->OnAccept = [](QTreeWidgetItem* t) { return Image(t) == viNode || Image(t) == viUser; };
  tv_viewtree->OnDrop = [this](QTreeWidgetItem* s, QTreeWidget* from, QTreeWidgetItem* t) { DropOnView(s, from, t); };
  btn_prev2 = Button(page, "上一步(&U)", "btn_prev2");
  btn_next2 = Button(page, "下一步(&N)", "btn_next2");
  QPushButton* cancel = Button(page, "取消(C)", "btn_cancel2");
  auto* split = new QSplitter(Qt::Horizontal, page);
  split->addWidget(tv_group);
  split->addWidget(tv_viewtree);
  auto* lay = new QVBoxLayout(page);
  lay->addWidget(split, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btn_prev2);
  buttons->addWidget(btn_next2);
  buttons->addWidget(cancel);
  lay->addLayout(buttons);
  connect(btn_prev2, &QPushButton::clicked, this, [this] { Prev2(); });
  connect(btn_next2, &QPushButton::clicked, this, [this] { Next2(); });
  connect(cancel, &QPushButton::clicked, this, [this] { Cancel(); });
  connect(tv_group, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* n, int) { ClickNode(tv_group, n); });
  connect(tv_viewtree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* n, int) { ClickNode(tv_viewtree, n); });
  connect(tv_viewtree, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QTreeWidgetItem* node = tv_viewtree->itemAt(at);
    if (!node) return;
    tv_viewtree->setCurrentItem(node);
    QMenu menu;
    const bool root = !node->parent();
    if (!root) menu.addAction(QString::fromUtf8("创建同级标签节点"));
    QAction* child = menu.addAction(QString::fromUtf8("创建下级标签节点"));
    QAction* del = root ? nullptr : menu.addAction(QString::fromUtf8("删除标签节点"));
    QAction* chosen = menu.exec(tv_viewtree->viewport()->mapToGlobal(at));
    if (!chosen) return;
    if (chosen == del) {
      DeleteNode(node);
      return;
    }
    TfrmView_adddept dialog(this);
    if (ConsoleDialogRunner().Run(dialog) != QDialog::Accepted) return;
    AddLabel(chosen == child, S(dialog.edt_name->text().trimmed()));
  });
  return page;
}

QWidget* Tfrmviewinfo::Step3() {
  auto* page = new QWidget(this);
  tv_right = new QTreeWidget(page);
  ShowNodeImages(tv_right);
  tv_right->setObjectName("tv_right");
  tv_right->setHeaderLabel(QString::fromUtf8("视图结构"));
  gb_user = new QGroupBox(QString::fromUtf8("人员权限设置"), page);
  rb_default = new QRadioButton(QString::fromUtf8("默认使用视图权限"), gb_user);
  rb_custom = new QRadioButton(QString::fromUtf8("自定义个人权限"), gb_user);
  rb_default->setChecked(true);
  cb_uhide = new QCheckBox(QString::fromUtf8("隐身(视图内对其它任何人不可见)"), gb_user);
  cb_udisable = new QCheckBox(QString::fromUtf8("禁止(视图内不可用)"), gb_user);
  rb_ulevel0 = new QRadioButton(QString::fromUtf8("0级权限（最低权限）"), gb_user);
  rb_ulevelx = new QRadioButton(QString::fromUtf8("其它权限"), gb_user);
  rb_ulevel0->setChecked(true);
  auto* use = new QButtonGroup(gb_user);
  use->addButton(rb_default);
  use->addButton(rb_custom);
  auto* level = new QButtonGroup(gb_user);
  level->addButton(rb_ulevel0);
  level->addButton(rb_ulevelx);
  cb_ulevel = new QComboBox(gb_user);
  FillLevels(cb_ulevel);
  auto* gl = new QVBoxLayout(gb_user);
  gl->addWidget(rb_default);
  gl->addWidget(rb_custom);
  gl->addWidget(cb_uhide);
  gl->addWidget(cb_udisable);
  gl->addWidget(rb_ulevel0);
  auto* lv = new QHBoxLayout;
  lv->addWidget(rb_ulevelx);
  lv->addWidget(cb_ulevel);
  lv->addWidget(new QLabel(QString::fromUtf8("（1-255）"), gb_user));
  lv->addStretch(1);
  gl->addLayout(lv);
  gl->addWidget(new QLabel(QString::fromUtf8("说明：低权限对高权限可见"), gb_user));
  cb_comphide = new QCheckBox(QString::fromUtf8("该视图节点对视图不可见"), page);
  cb_comphide->setEnabled(false);
  btn_preview = Button(page, "视图预览(&V)", "btn_preview");
  btn_prev3 = Button(page, "上一步(&U)", "btn_prev3");
  btn_finish = Button(page, "完成(&O)", "btn_finish");
  QPushButton* cancel = Button(page, "取消(C)", "btn_cancel3");
  auto* side = new QVBoxLayout;
  side->addWidget(gb_user);
  side->addWidget(cb_comphide);
  side->addStretch(1);
  auto* top = new QHBoxLayout;
  top->addWidget(tv_right, 1);
  top->addLayout(side);
  auto* lay = new QVBoxLayout(page);
  lay->addLayout(top, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btn_preview);
  buttons->addStretch(1);
  buttons->addWidget(btn_prev3);
  buttons->addWidget(btn_finish);
  buttons->addWidget(cancel);
  lay->addLayout(buttons);
  EnableUserControls(false);
  rb_default->setEnabled(false);
  rb_custom->setEnabled(false);
  connect(btn_preview, &QPushButton::clicked, this, [this] { Preview(); });
  connect(btn_prev3, &QPushButton::clicked, this, [this] { Prev3(); });
  connect(btn_finish, &QPushButton::clicked, this, [this] { Finish(); });
  connect(cancel, &QPushButton::clicked, this, [this] { Cancel(); });
  connect(tv_right, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* n, int) { ClickNode(tv_right, n); });
  connect(rb_default, &QRadioButton::toggled, this, [this](bool on) {
    if (!on || FShowing) return;
    if (EmpOf(FRightUser)) SetRight(EmpOf(FRightUser)->userid, 0);
    EnableUserControls(false);
  });
  connect(rb_custom, &QRadioButton::toggled, this, [this](bool on) {
    if (on && !FShowing) EnableUserControls(true);
  });
  for (QCheckBox* b : {cb_uhide, cb_udisable})
    connect(b, &QCheckBox::toggled, this, [this] {
      if (!FShowing) ApplyUserControls();
    });
  for (QRadioButton* b : {rb_ulevel0, rb_ulevelx})
    connect(b, &QRadioButton::toggled, this, [this](bool on) {
      if (on && !FShowing) ApplyUserControls();
    });
  connect(cb_ulevel, &QComboBox::currentIndexChanged, this, [this] {
    if (!FShowing) ApplyUserControls();
  });
  connect(cb_comphide, &QCheckBox::toggled, this, [this](bool on) {
    TDepartment* d = DeptOf(tv_right->currentItem());
    if (!FShowing && d && d->tag == vkCompany) d->vtag = on ? -1 : 0;
  });
  return page;
}

QWidget* Tfrmviewinfo::PreviewPage() {
  auto* page = new QWidget(this);
  tv_preview = new QTreeWidget(page);
  ShowNodeImages(tv_preview);
  tv_preview->setObjectName("tv_preview");
  tv_preview->setHeaderLabel(QString::fromUtf8("视图预览"));
  btn_back = Button(page, "返回(&R)", "btn_back");
  auto* lay = new QVBoxLayout(page);
  lay->addWidget(tv_preview, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btn_back);
  lay->addLayout(buttons);
  connect(btn_back, &QPushButton::clicked, this, [this] { Back(); });
  return page;
}

int32_t Tfrmviewinfo::Image(const QTreeWidgetItem* Node) { return Node ? Node->data(0, kImageRole).toInt() : -1; }
TDepartment* Tfrmviewinfo::DeptOf(const QTreeWidgetItem* Node) {
  return Node ? RecordByRef<TDepartment>(Node->data(0, kRefRole).toInt()) : nullptr;
}
TEmployee* Tfrmviewinfo::EmpOf(const QTreeWidgetItem* Node) {
  return Node ? RecordByRef<TEmployee>(Node->data(0, kRefRole).toInt()) : nullptr;
}

QTreeWidgetItem* Tfrmviewinfo::FindNode(QTreeWidget* Tree, const std::function<bool(QTreeWidgetItem*)>& Pred) {
  for (QTreeWidgetItemIterator it(Tree); *it; ++it)
    if (Pred(*it)) return *it;
  return nullptr;
}

QTreeWidgetItem* Tfrmviewinfo::NewItem(const std::string& Caption, int32_t Image, int32_t Ref) {
  auto* item = new QTreeWidgetItem(QStringList(Q(Caption)));
  item->setData(0, kImageRole, Image);
  item->setData(0, kRefRole, Ref);
  const TDepartment* d = IsUser(Image) ? nullptr : RecordByRef<TDepartment>(Ref);
  SetNodeImage(item, ViewNodeImage(Image, d ? d->tag : vkLabel));
  return item;
}

TDepartment* Tfrmviewinfo::NewNode() {
  FNodes.push_back(std::make_unique<TDepartment>());
  return FNodes.back().get();
}

TEmployee* Tfrmviewinfo::NewUser() {
  FUsers.push_back(std::make_unique<TEmployee>());
  return FUsers.back().get();
}

TViewRight Tfrmviewinfo::DefaultRightOfStep1() const {
  TViewRight r;
  r.Hide = cb_hide->isChecked();
  r.Disable = cb_disable->isChecked();
  r.Level = rb_level0->isChecked() ? 0 : static_cast<uint8_t>(cb_level->currentText().toInt());
  return r;
}

// ---- Step 1 -------------------------------------------------------------------------------

void Tfrmviewinfo::Next1() {
  const std::string name = S(edt_viewname->text().trimmed());
  if (name.empty()) {
    ConsolePrompter().Information("视图提示", "视图名称不能为空！");
    return;
  }
  gviewright = ViewRightToInt(DefaultRightOfStep1());
  if (g_tag == 1 && FList.NameTaken(name, "")) {
    ConsolePrompter().Information("视图向导配置", "当前指定的视图名称已经存在！");
    return;
  }
  if (g_tag == 2 && FList.NameTaken(name, org_viewname)) {
    ConsolePrompter().Information("视图向导", "当前指定的视图名称已经存在！");
    return;
  }
  BuildOrgTree();
  QTreeWidgetItem* root = tv_viewtree->topLevelItem(0);
  if (!root || root->text(0) != Q(name)) RebuildViewTree();
  FRoot->name = name;
  FRoot->vright = gviewright;
  FRoot->desc = S(view_descs->toPlainText());
  if (QTreeWidgetItem* org = tv_group->topLevelItem(0)) {
    tv_group->setCurrentItem(org);
    org->setExpanded(true);
  }
  tv_viewtree->topLevelItem(0)->setExpanded(true);
  pc_view->setCurrentWidget(ts_add);
}

void Tfrmviewinfo::BuildOrgTree() {
  if (tv_group->topLevelItemCount() > 0) return;  // built once per editor
  for (TDepartment* c : FModel.CompanyList) {
    if (LoginCompanyID != 0 && c->eid != LoginCompanyID) continue;
    QTreeWidgetItem* item = NewItem(c->name, viDeptClosed, c->Ref());
    tv_group->addTopLevelItem(item);
    for (TDepartment* d : FModel.DepartmentTree)
      if (d->eid == c->eid) AddOrgDepartment(item, d);
  }
}

void Tfrmviewinfo::AddOrgDepartment(QTreeWidgetItem* Parent, TDepartment* D) {
  QTreeWidgetItem* item = NewItem(D->name, viDeptClosed, D->Ref());
  Parent->addChild(item);
  for (TDepartment* c : D->obj) AddOrgDepartment(item, c);
}

void Tfrmviewinfo::ForgetLoads(int32_t Tag) {
  const std::string tail = "_" + std::to_string(Tag);
  for (auto it = FDeptLoaded.begin(); it != FDeptLoaded.end();)
    it = it->size() > tail.size() && it->compare(it->size() - tail.size(), tail.size(), tail) == 0 ? FDeptLoaded.erase(it)
                                                                                                   : std::next(it);
  FLastClick.clear();
}

void Tfrmviewinfo::RebuildViewTree() {
  tv_viewtree->clear();
  tv_right->clear();
  FRightUser = nullptr;
  // The members shown in the trees went with them.
  ForgetLoads(kViewTree);
  ForgetLoads(kRightTree);
  if (g_tag == 2 && viewdept) {
    FRoot = std::make_unique<TDepartment>();
    FRoot->viewid = viewdept->viewid;
    FRoot->eid = viewdept->eid;
    FRoot->viewjson = viewdept->viewjson;
  } else {
    FRoot = std::make_unique<TDepartment>();
    FRoot->viewid = FGetID ? FGetID->GetViewId() : 0;
    FRoot->eid = LoginCompanyID;
  }
  FRoot->tag = vkView;
  FRoot->vtag = 0;
  gviewId = FRoot->viewid;
  QTreeWidgetItem* root = NewItem(S(edt_viewname->text().trimmed()), viNode, FRoot->Ref());
  tv_viewtree->addTopLevelItem(root);
  if (g_tag == 2) LoadDetail(root);
}

void Tfrmviewinfo::CopyOrgSubtree(QTreeWidgetItem* To, int32_t Eid, const std::string& Bm) {
  if (FOrgIndex.empty())
    for (QTreeWidgetItemIterator it(tv_group); *it; ++it)
      if (TDepartment* d = DeptOf(*it); d && (d->tag == 1 || d->tag == 2)) FOrgIndex.emplace(DeptKey(d->eid, d->bm), *it);
  auto found = FOrgIndex.find(DeptKey(Eid, Bm));
  if (found == FOrgIndex.end()) return;
  QTreeWidgetItem* org = found->second;
  To->setText(0, org->text(0));
  for (int i = 0; i < org->childCount(); ++i)
    if (Image(org->child(i)) != viLoading) To->addChild(org->child(i)->clone());
}

void Tfrmviewinfo::LoadDetail(QTreeWidgetItem* Root) {
  const TJson j = ParseJson(FRoot->viewjson);
  if (!j.is_object()) return;
  struct TRef_ {
    int32_t Node, Parent, Sort;
    QTreeWidgetItem* Item;
  };
  std::vector<TRef_> refs;
  if (j.contains("refs") && j["refs"].is_array()) {
    for (const TJson& r : j["refs"]) {
      if (!r.is_object()) continue;
      const int32_t type = JsonInt(r, "nodetype");
      const int32_t nodeId = JsonInt(r, "nodeid"), parentId = JsonInt(r, "parentnodeid");
      const int32_t company = JsonInt(r, "companyid");
      const std::string data = JsonText(r, "nodedataid");
      QTreeWidgetItem* item = nullptr;
      if (type == 1 || type == 2 || type == 3) {
        TDepartment* d = NewNode();
        d->tag = type == 1 ? vkDepartment : type == 2 ? vkCompany : vkLabel;
        d->bm = type == 2 ? std::string() : data;
        d->eid = company;
        d->vid = nodeId;
        d->vpid = parentId;
        d->viewid = FRoot->viewid;
        d->sortnumber = r.contains("sortnum") ? JsonInt(r, "sortnum") : 1;
        d->vtag = JsonInt(r, "tag");
        d->name = JsonText(r, "caption");
        item = NewItem(d->name, viNode, d->Ref());
        if (type != 3) CopyOrgSubtree(item, company, d->bm);
      } else {
        TEmployee* e = NewUser();
        e->tag = vkUser;
        e->userid = std::atoi(data.c_str());
        e->companyid = company;
        e->vid = nodeId;
        e->vpid = parentId;
        e->viewid = FRoot->viewid;
        e->vsort = r.contains("sortnum") ? JsonInt(r, "sortnum") : 1;
        auto u = FModel.UserHash.find(std::to_string(e->userid));
        e->realname = u != FModel.UserHash.end() ? u->second->realname : std::string();
        e->username = u != FModel.UserHash.end() ? u->second->username : std::string();
        item = NewItem(e->realname, viUser, e->Ref());
      }
      refs.push_back({nodeId, parentId, r.contains("sortnum") ? JsonInt(r, "sortnum") : 1, item});
    }
  }
  // Arrange: each node under its parent node (0: the root), by sort number.
  std::map<int32_t, QTreeWidgetItem*> byId;
  for (const TRef_& r : refs) byId[r.Node] = r.Item;
  std::stable_sort(refs.begin(), refs.end(), [](const TRef_& a, const TRef_& b) { return a.Sort < b.Sort; });
  for (const TRef_& r : refs) {
    auto p = byId.find(r.Parent);
    QTreeWidgetItem* parent = r.Parent != 0 && p != byId.end() ? p->second : Root;
    // Parents that lead back to the node (a bad detail) put it under the root.
    for (QTreeWidgetItem* a = parent; a; a = a->parent())
      if (a == r.Item) parent = Root;
    if (!r.Item->parent()) parent->addChild(r.Item);
  }
  // Nodes left in a loop of parents hang under the root as well.
  for (const TRef_& r : refs)
    if (!r.Item->treeWidget()) {
      if (QTreeWidgetItem* p = r.Item->parent()) p->removeChild(r.Item);
      Root->addChild(r.Item);
    }
  if (j.contains("users") && j["users"].is_array())
    for (const TJson& u : j["users"])
      if (u.is_object()) SetRight(JsonInt(u, "userid"), JsonInt(u, "userright"));
}

// ---- Step 2 -------------------------------------------------------------------------------

int32_t Tfrmviewinfo::TreeTag(QTreeWidget* Tree) const {
  return Tree == tv_group ? kOrgTree : Tree == tv_viewtree ? kViewTree : Tree == tv_right ? kRightTree : 0;
}

QTreeWidget* Tfrmviewinfo::TreeOfTag(int32_t Tag) const {
  return Tag == kOrgTree     ? tv_group
         : Tag == kViewTree  ? static_cast<QTreeWidget*>(tv_viewtree)
         : Tag == kRightTree ? tv_right
                             : nullptr;
}

size_t Tfrmviewinfo::PendingLoads() const { return FTask->Pending(); }

void Tfrmviewinfo::ClickNode(QTreeWidget* Tree, QTreeWidgetItem* Node) {
  if (!Node) return;
  Tree->setCurrentItem(Node);
  const int32_t image = Image(Node);
  TDepartment* d = DeptOf(Node);
  const bool dept = d && !d->bm.empty() && (d->tag == 2 || d->tag == vkDepartment);
  const bool viewDept = Tree != tv_group && (Node->childCount() > 0 || image == viDeptClosed || image == viNode);
  if (dept && (Tree == tv_group || viewDept)) LoadMembers(Tree, TreeTag(Tree), Node);
  if (Tree == tv_right) ShowUserRight(Node);
  Node->setExpanded(!Node->isExpanded());
}

void Tfrmviewinfo::LoadMembers(QTreeWidget* Tree, int32_t Tag, QTreeWidgetItem* Node) {
  TDepartment* d = DeptOf(Node);
  const std::string key = DeptKey(d->eid, d->bm) + "_" + std::to_string(Tag);
  if (key == FLastClick) return;
  FLastClick = key;
  if (!FDeptLoaded.insert(key).second) return;
  Node->insertChild(0, NewItem(kLoading, viLoading, 0));
  FTask->Send("GetEmployeeInfo", {{"eid", d->eid}, {"dept", d->bm}}, 0,
              {{"eid", d->eid}, {"tv", Tag}, {"node", d->Ref()}, {"bm", d->bm}});
  (void)Tree;
}

void Tfrmviewinfo::OnMembers(TIMPacket* Packet, TIMPacket* Request) {
  if (!Request) return;
  QTreeWidget* tree = TreeOfTag(GetRequestSessionInt(Request->Heads(), "tv"));
  const int32_t ref = GetRequestSessionInt(Request->Heads(), "node");
  const int32_t eid = GetRequestSessionInt(Request->Heads(), "eid");
  const std::string bm = GetRequestSessionValue(Request->Heads(), "bm");
  if (!tree) return;
  QTreeWidgetItem* node = FindNode(tree, [&](QTreeWidgetItem* n) {
    return n->data(0, kRefRole).toInt() == ref && n->childCount() > 0 && Image(n->child(0)) == viLoading;
  });
  if (!node) return;
  delete node->takeChild(0);
  if (!Packet) {
    FDeptLoaded.erase(DeptKey(eid, bm) + "_" + std::to_string(GetRequestSessionInt(Request->Heads(), "tv")));
    FLastClick.clear();
    return;
  }
  const TJson j = ParseJson(PacketBody(Packet));
  if (!j.is_object() || !j.contains("emp") || !j["emp"].is_array()) return;
  std::set<int32_t> shown;
  for (int i = 0; i < node->childCount(); ++i)
    if (TEmployee* e = EmpOf(node->child(i))) shown.insert(e->userid);
  int at = 0;
  for (const TJson& u : j["emp"]) {
    const int32_t userId = JsonInt(u, "u");
    if (!shown.insert(userId).second) continue;
    TEmployee* e = NewUser();
    e->userid = userId;
    e->companyid = eid;
    e->deptid = bm;
    e->powerid = JsonInt(u, "st");
    e->viewid = FRoot ? FRoot->viewid : 0;
    e->tag = vkMember;
    auto r = FModel.UserHash.find(std::to_string(userId));
    if (r != FModel.UserHash.end()) {
      e->realname = r->second->realname;
      e->username = r->second->username;
    }
    node->insertChild(at++, NewItem(e->realname, viMember, e->Ref()));
  }
}

bool Tfrmviewinfo::AddFromOrg(QTreeWidgetItem* Source, QTreeWidgetItem* Target, TMoveKind How) {
  if (!Source || !Target || Image(Source) == viLoading) {
    ConsolePrompter().Information(kSys, "请选中节点再进行添加操作！");
    return false;
  }
  if (!Target->parent() && How != mkLastChild) return false;  // nothing beside the view itself
  const int32_t targetImage = Image(Target);
  if (IsUser(targetImage) && How == mkLastChild) {
    ConsolePrompter().Information(kSys, "不允许在人员节点下添加节点！");
    return false;
  }
  QTreeWidgetItem* parent = How == mkLastChild ? Target : Target->parent();
  TDepartment* sd = DeptOf(Source);
  TEmployee* se = EmpOf(Source);
  const std::string name = S(Source->text(0));
  // The target stands for the dragged record itself.
  TDepartment* td = DeptOf(Target);
  TEmployee* te = EmpOf(Target);
  if ((sd && td && td->tag != vkLabel && td->tag != vkView && td->eid == sd->eid && td->bm == sd->bm) ||
      (se && te && te->userid == se->userid)) {
    ConsolePrompter().Information("添加节点提示", "将要添加的节点名称：" + Quoted(name) + "已经存在，不允许添加！");
    return false;
  }
  if (sd) {
    // Not inside its own subtree: no ancestor of the new place stands for it or its children.
    for (QTreeWidgetItem* a = parent; a; a = a->parent()) {
      TDepartment* ad = DeptOf(a);
      if (!ad || ad->tag == vkLabel || ad->tag == vkView || ad->eid != sd->eid) continue;
      bool inside = ad->bm == sd->bm || sd->bm.empty();
      for (TDepartment* up = FModel.Department(ad->eid, ad->bm); !inside && up;
           up = up->superbm.empty() ? nullptr : FModel.Department(up->eid, up->superbm))
        inside = up->bm == sd->bm;
      if (inside) {
        ConsolePrompter().Information(kSys, "同一部门节点不能存在于自身的子部门中！");
        return false;
      }
    }
  }
  for (int i = 0; i < parent->childCount(); ++i) {
    QTreeWidgetItem* c = parent->child(i);
    if (c->text(0) != Q(name)) continue;
    if (How != mkLastChild) {
      ConsolePrompter().Information(kSys, "同一级节点名称为：" + Quoted(name) + " 已经存在！");
      return false;
    }
    if (se && IsUser(Image(c))) {
      ConsolePrompter().Information(kSys, "同一部门下的人员 " + Quoted(name) + "已经存在！");
      return false;
    }
    if (sd && !IsUser(Image(c))) {
      ConsolePrompter().Information(kSys, "同一部门下的部门 " + Quoted(name) + "已经存在！");
      return false;
    }
  }
  const int32_t nodeId = FGetID ? FGetID->GetViewId() : 0;
  if (nodeId == 0) return false;  // no view ids yet
  QTreeWidgetItem* item;
  if (sd) {
    TDepartment* d = NewNode();
    d->tag = sd->bm.empty() ? vkCompany : vkDepartment;
    d->bm = sd->bm;
    d->eid = sd->eid;
    d->name = sd->name;
    d->superbm = sd->superbm;
    d->vid = nodeId;
    d->viewid = FRoot->viewid;
    item = NewItem(name, viNode, d->Ref());
    for (int i = 0; i < Source->childCount(); ++i)
      if (Image(Source->child(i)) != viLoading) item->addChild(Source->child(i)->clone());
  } else if (se) {
    TEmployee* e = NewUser();
    e->tag = vkUser;
    e->userid = se->userid;
    e->companyid = se->companyid;
    e->deptid = se->deptid;
    e->realname = se->realname;
    e->username = se->username;
    e->vid = nodeId;
    e->viewid = FRoot->viewid;
    item = NewItem(name, viUser, e->Ref());
  } else {
    return false;
  }
  Place(item, Target, How, se != nullptr);
  return true;
}

bool Tfrmviewinfo::MoveInView(QTreeWidgetItem* Source, QTreeWidgetItem* Target, TMoveKind How) {
  if (!Source || !Target) {
    ConsolePrompter().Information(kSys, "请选中节点再进行添加操作！");
    return false;
  }
  if (!Source->parent() || Source == Target || (!Target->parent() && How != mkLastChild)) return false;
  if (IsUser(Image(Target)) && How == mkLastChild) {
    ConsolePrompter().Information(kSys, "不允许在人员节点下添加节点！");
    return false;
  }
  QTreeWidgetItem* parent = How == mkLastChild ? Target : Target->parent();
  for (QTreeWidgetItem* a = parent; a; a = a->parent())
    if (a == Source) {
      ConsolePrompter().Information(kSys, "同一部门节点不能存在于自身的子部门中！");
      return false;
    }
  const std::string name = S(Source->text(0));
  for (int i = 0; i < parent->childCount(); ++i)
    if (parent->child(i) != Source && parent->child(i)->text(0) == Q(name)) {
      ConsolePrompter().Information(kSys, "同一部门下节点:" + Quoted(name) + "已经存在！");
      return false;
    }
  const bool first = How == mkLastChild && IsUser(Image(Source)) && Target->childCount() > 0;
  QTreeWidgetItem* item = TakeItem(Source);
  Place(item, Target, How, first);
  return true;
}

void Tfrmviewinfo::DropOnView(QTreeWidgetItem* Source, QTreeWidget* From, QTreeWidgetItem* Target) {
  if (!Source || !Target) return;
  const bool fromOrg = From == tv_group;
  if (!fromOrg && From != tv_viewtree) return;
  TDepartment* td = DeptOf(Target);
  if (IsUser(Image(Source)) && Image(Target) == viUser && Target->parent()) {
    TDepartment* pd = DeptOf(Target->parent());
    if (pd && (pd->tag == vkView || pd->tag == vkLabel)) {
      fromOrg ? AddFromOrg(Source, Target, mkBefore) : MoveInView(Source, Target, mkBefore);
      return;
    }
  }
  if (!fromOrg && IsUser(Image(Source)) && td && td->tag == vkDepartment) return;
  QMenu menu;
  QAction* child = td && td->tag == vkDepartment ? nullptr : menu.addAction(QString::fromUtf8("作为选中节点的下级节点"));
  const bool root = !Target->parent();
  QAction* before = root ? nullptr : menu.addAction(QString::fromUtf8("移动到选中节点的前面"));
  QAction* after = root ? nullptr : menu.addAction(QString::fromUtf8("移动到选中节点的后面"));
  QAction* chosen = menu.exec(QCursor::pos());
  if (!chosen) return;
  const TMoveKind how = chosen == child ? mkLastChild : chosen == before ? mkBefore : mkAfter;
  (void)after;
  fromOrg ? AddFromOrg(Source, Target, how) : MoveInView(Source, Target, how);
}

QTreeWidgetItem* Tfrmviewinfo::AddLabel(bool Child, const std::string& Name) {
  QTreeWidgetItem* at = tv_viewtree->currentItem();
  if (!at || Name.empty() || (!Child && !at->parent())) return nullptr;
  if (Child && IsUser(Image(at))) {
    ConsolePrompter().Information(kSys, "不允许在人员节点下添加节点！");
    return nullptr;
  }
  const int32_t nodeId = FGetID ? FGetID->GetViewId() : 0;
  if (nodeId == 0) return nullptr;
  TDepartment* d = NewNode();
  d->tag = vkLabel;
  d->name = Name;
  d->vid = nodeId;
  d->eid = CurrCompanyID != 0 ? CurrCompanyID : LoginCompanyID;
  d->viewid = FRoot->viewid;
  QTreeWidgetItem* parent = Child ? at : at->parent();
  if (TDepartment* pd = DeptOf(parent)) d->superbm = pd->bm;
  QTreeWidgetItem* item = NewItem(Name, viNode, d->Ref());
  if (Child)
    parent->addChild(item);
  else
    parent->insertChild(parent->indexOfChild(at), item);
  tv_viewtree->setCurrentItem(item);
  return item;
}

void Tfrmviewinfo::DeleteNode(QTreeWidgetItem* Node) {
  if (!Node || !Node->parent()) return;
  if (!ConsolePrompter().Confirm("删除节点提示", "您确定要删除视图节点：" + Quoted(S(Node->text(0))))) return;
  delete TakeItem(Node);
}

void Tfrmviewinfo::Prev2() { pc_view->setCurrentWidget(ts_name); }

void Tfrmviewinfo::Next2() {
  tv_right->clear();
  FRightUser = nullptr;
  ForgetLoads(kRightTree);
  if (QTreeWidgetItem* root = tv_viewtree->topLevelItem(0)) {
    QTreeWidgetItem* copy = root->clone();
    tv_right->addTopLevelItem(copy);
    ExpandAll(copy);
    tv_right->setCurrentItem(copy);
  }
  ShowUserRight(tv_right->currentItem());
  pc_view->setCurrentWidget(ts_right);
}

// ---- Step 3 -------------------------------------------------------------------------------

void Tfrmviewinfo::EnableUserControls(bool On) {
  for (QWidget* w : std::initializer_list<QWidget*>{cb_uhide, cb_udisable, rb_ulevel0, rb_ulevelx}) w->setEnabled(On);
  cb_ulevel->setEnabled(On && rb_ulevelx->isChecked());
}

void Tfrmviewinfo::SetRight(int32_t UserId, int32_t Right) {
  const int32_t viewId = FRoot ? FRoot->viewid : gviewId;
  const std::string key = ViewUserKey(viewId, UserId);
  if (Right == 0) {
    FRights.erase(key);
    return;
  }
  FRights[key] = TUserRight{UserId, viewId, Right};
}

void Tfrmviewinfo::ShowUserRight(QTreeWidgetItem* Node) {
  FShowing = true;
  TEmployee* e = IsUser(Image(Node)) ? EmpOf(Node) : nullptr;
  FRightUser = e ? Node : nullptr;
  TDepartment* d = e ? nullptr : DeptOf(Node);
  cb_comphide->setEnabled(d && d->tag == vkCompany && LoginCompanyID == 0);
  cb_comphide->setChecked(d && d->tag == vkCompany && d->vtag == -1);
  rb_default->setEnabled(e != nullptr);
  rb_custom->setEnabled(e != nullptr);
  auto it = e ? FRights.find(ViewUserKey(FRoot->viewid, e->userid)) : FRights.end();
  if (it == FRights.end()) {
    rb_default->setChecked(true);
    cb_uhide->setChecked(false);
    cb_udisable->setChecked(false);
    rb_ulevel0->setChecked(true);
    cb_ulevel->setCurrentIndex(0);
    EnableUserControls(false);
  } else {
    const TViewRight r = IntToViewRight(it->second.right);
    rb_custom->setChecked(true);
    cb_uhide->setChecked(r.Hide);
    cb_udisable->setChecked(r.Disable);
    if (r.Level == 0) {
      rb_ulevel0->setChecked(true);
    } else {
      rb_ulevelx->setChecked(true);
      cb_ulevel->setCurrentIndex(r.Level - 1);
    }
    EnableUserControls(true);
  }
  FShowing = false;
}

void Tfrmviewinfo::ApplyUserControls() {
  TEmployee* e = EmpOf(FRightUser);
  if (!e || !rb_custom->isChecked()) return;
  cb_ulevel->setEnabled(rb_ulevelx->isChecked());
  TViewRight r;
  r.Hide = cb_uhide->isChecked();
  r.Disable = cb_udisable->isChecked();
  r.Level = rb_ulevel0->isChecked() ? 0 : static_cast<uint8_t>(cb_ulevel->currentText().toInt());
  // A right of all zeros is stored as none: the packed word 0 means "no personal right".
  SetRight(e->userid, ViewRightToInt(r));
}

void Tfrmviewinfo::Prev3() { pc_view->setCurrentWidget(ts_add); }

void Tfrmviewinfo::Preview() {
  tv_preview->clear();
  if (QTreeWidgetItem* root = tv_right->topLevelItem(0)) {
    QTreeWidgetItem* copy = root->clone();
    tv_preview->addTopLevelItem(copy);
    ExpandAll(copy);
  }
  pc_view->setCurrentWidget(ts_preview);
}

void Tfrmviewinfo::Back() { pc_view->setCurrentWidget(ts_right); }

std::vector<TViewSaveNode> Tfrmviewinfo::SaveNodes(QTreeWidget* Tree) const {
  std::vector<TViewSaveNode> out;
  std::function<void(QTreeWidgetItem*, int32_t, int32_t, int32_t)> walk = [&](QTreeWidgetItem* n, int32_t level, int32_t pid,
                                                                              int32_t sort) {
    TViewSaveNode s;
    s.Level = level;
    s.Image = Image(n);
    s.Caption = S(n->text(0));
    s.Pid = pid;
    s.Sort = sort;
    TDepartment* d = DeptOf(n);
    TEmployee* e = EmpOf(n);
    if (IsUser(s.Image))
      s.Emp = e;
    else
      s.Dept = d;
    out.push_back(s);
    const int32_t childPid = level == 0 ? 0 : d ? d->vid : 0;
    for (int i = 0; i < n->childCount(); ++i) walk(n->child(i), level + 1, childPid, i + 1);
  };
  if (QTreeWidgetItem* root = Tree->topLevelItem(0)) walk(root, 0, 0, 1);
  return out;
}

void Tfrmviewinfo::Finish() {
  if (!FRoot) return;
  if (rb_custom->isChecked() && FRightUser) ApplyUserControls();
  const TJson save = BuildViewSave(SaveNodes(tv_right), FRights, g_tag, gviewright, LoginCompanyID);
  auto* h = new TView_Handle(this, gviewright);
  h->view_addtree(save, g_tag, [this](const std::string& Result, int32_t Mode, const std::string& Json) {
    if (Result != "成功") {
      ConsolePrompter().Information(kSys, "视图操作失败，Error：" + Result);
      return;
    }
    FList.ViewSaved(Mode, *FRoot, Json);
    // The console's copy of the view's personal rights becomes the one stored.
    FModel.SetViewRights(FRoot->viewid, FRights);
    ConsolePrompter().Information(kSys, Mode == 1 ? "添加视图成功!" : "编辑视图成功!");
    accept();
  });
}

void Tfrmviewinfo::Cancel() {
  if (ConsolePrompter().Confirm("视图提示", "视图向导还没有完成配置，您是否确定要取消视图配置？")) reject();
}

}  // namespace corlane
