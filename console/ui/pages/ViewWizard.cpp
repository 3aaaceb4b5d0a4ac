/*
 * Creates or edits a view in steps: name and default right, structure, then personal rights with a
 * preview. Tree nodes carry an image code and a record's Ref(), so the clones in tv_right and
 * tv_preview refer to the same records as tv_viewtree. Next1 must run first, as it makes FRoot;
 * Next2 copies the structure into tv_right, and Finish saves that copy together with FRights, then
 * updates the list and the model. Department members are loaded on a click through FLoad and
 * arrive in OnMembers.
 */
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
#include <set>

#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/ConsoleText.h"
#include "console/ui/core/GlobalIdModule.h"
#include "console/ui/core/Prompter.h"
#include "console/ui/core/ViewHandle.h"
#include "console/ui/core/ViewRight.h"
#include "console/ui/pages/DialogRunner.h"
#include "console/ui/pages/NodeIcons.h"
#include "console/ui/pages/PageKit.h"
#include "console/ui/pages/ViewDropTree.h"
#include "console/ui/pages/ViewLabelDialog.h"
#include "console/ui/pages/ViewListPage.h"

namespace corlane {

namespace {
constexpr int kRefRole = Qt::UserRole;        // the node's record
constexpr int kImageRole = Qt::UserRole + 1;  // its image
// These tags travel with a member request and bring the answer back to its tree, so TreeTag and
// TreeOfTag must stay the inverse of each other.
constexpr int32_t kOrgTree = 1, kViewTree = 2, kRightTree = 3;
constexpr const char* kSys = "系统提示";
constexpr const char* kLoading = "正在加载数据...";

void FillLevels(QComboBox* Box) {
  // Index and level differ by one: level 1 is index 0 and level 255 is index 254. Level 0 is not
  // in the box, as it has its own radio button.
  for (int i = 1; i <= 255; ++i) Box->addItem(QString::number(i));
  Box->setCurrentIndex(0);
}

// Detaches Node with its whole subtree without deleting it; the caller must then place it or
// delete it. A top-level item has no parent and is taken from the tree itself.
QTreeWidgetItem* TakeItem(QTreeWidgetItem* Node) {
  if (QTreeWidgetItem* p = Node->parent()) return p->takeChild(p->indexOfChild(Node));
  return Node->treeWidget()->takeTopLevelItem(Node->treeWidget()->indexOfTopLevelItem(Node));
}

/// Places Node on Target as How says (Target has a parent: the view root is never a sibling).
void Place(QTreeWidgetItem* Node, QTreeWidgetItem* Target, TMoveKind How, bool First) {
  // First counts only for this kind: it puts the node at index 0 in spite of the kind's name, and
  // otherwise the node is appended.
  if (How == mkLastChild) {
    if (First)
      Target->insertChild(0, Node);
    else
      Target->addChild(Node);
    return;
  }
  QTreeWidgetItem* parent = Target->parent();
  // A moved node must already be out of the tree when this index is read. Moving A behind C in A,
  // B, C first leaves B, C; C is then at 1, A goes in at 2, and the result is B, C, A.
  const int at = parent->indexOfChild(Target);
  parent->insertChild(How == mkBefore ? at : at + 1, Node);
}

void ExpandAll(QTreeWidgetItem* Node) {
  Node->setExpanded(true);
  for (int i = 0; i < Node->childCount(); ++i) ExpandAll(Node->child(i));
}
}  // namespace

// Rec is the list's record for Mode 2. The trees stay empty here; Next1 fills them.
Tfrmviewinfo::Tfrmviewinfo(TOrgModel& Model, TDataModule_GetID* GetID, Tfrmview& List, int32_t Mode, TDepartment* Rec,
                           QWidget* AParent)
    : QDialog(AParent),
      g_tag(Mode),
      FModel(Model),
      FGetID(GetID),
      FList(List),
      viewdept(Rec),
      FLoad(new TViewMemberLoad(this, [this](const TViewMemberLoad::TAnswer& a) { OnMembers(a); })) {
  setWindowTitle(QString::fromUtf8("配置视图向导"));
  setObjectName("frmviewinfo");
  resize(760, 560);
  CreateLayout();
  if (Mode == 2 && Rec) {
    // The stored name is kept so that Next1 can exempt it from the check for duplicates.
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
      // Level 5 selects index 4, whose text is "5"; level 0 never gets here, as it would give
      // index -1.
      cb_level->setCurrentIndex(r.Level - 1);
    }
  }
  pc_view->setCurrentWidget(ts_name);
}

Tfrmviewinfo::~Tfrmviewinfo() = default;

void Tfrmviewinfo::CreateLayout() {
  pc_view = new QTabWidget(this);
  // Without tabs to click, the steps change through the buttons, whose handlers prepare the next
  // page. Going straight to 视图权限 would find tv_right empty.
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
  // The organisation tree is only a source of drags; nothing can be dropped on it.
  tv_group->setDragDropMode(QAbstractItemView::DragOnly);
  tv_viewtree = new TViewDropTree(page);
  ShowNodeImages(tv_viewtree);
  tv_viewtree->setObjectName("tv_viewtree");
  tv_viewtree->setHeaderLabel(QString::fromUtf8("视图结构"));
  tv_viewtree->setContextMenuPolicy(Qt::CustomContextMenu);
  // Members loaded on a click (viMember) and the loading line refuse drops; only nodes with these
  // two images can be a target.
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
    // AddLabel works from the current item, so the node under the mouse is made current first.
    tv_viewtree->setCurrentItem(node);
    QMenu menu;
    // The root gets no entry for a sibling or for deletion, because the view has a single top
    // node.
    const bool root = !node->parent();
    if (!root) menu.addAction(QString::fromUtf8("创建同级标签节点"));
    QAction* child = menu.addAction(QString::fromUtf8("创建下级标签节点"));
    QAction* del = root ? nullptr : menu.addAction(QString::fromUtf8("删除标签节点"));
    QAction* chosen = menu.exec(tv_viewtree->viewport()->mapToGlobal(at));
    if (!chosen) return;
    // For the root del is nil, and chosen is not nil at this point, so this branch cannot be taken
    // for it.
    if (chosen == del) {
      DeleteNode(node);
      return;
    }
    TfrmView_adddept dialog(this);
    if (ConsoleDialogRunner().Run(dialog) != QDialog::Accepted) return;
    // Whatever was chosen other than the child entry means a label on the same level.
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
  // Radio buttons under one parent exclude each other by default. The two groups keep the choice
  // of a level from clearing the choice between default and custom.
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
  // The controls stay off until ShowUserRight finds a user on the clicked node.
  EnableUserControls(false);
  rb_default->setEnabled(false);
  rb_custom->setEnabled(false);
  connect(btn_preview, &QPushButton::clicked, this, [this] { Preview(); });
  connect(btn_prev3, &QPushButton::clicked, this, [this] { Prev3(); });
  connect(btn_finish, &QPushButton::clicked, this, [this] { Finish(); });
  connect(cancel, &QPushButton::clicked, this, [this] { Cancel(); });
  connect(tv_right, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* n, int) { ClickNode(tv_right, n); });
  connect(rb_default, &QRadioButton::toggled, this, [this](bool on) {
    // Going back to the default removes the user's personal right at once. The FShowing test keeps
    // this from happening while ShowUserRight is only setting the buttons.
    if (!on || FShowing) return;
    if (EmpOf(FRightUser)) SetRight(EmpOf(FRightUser)->userid, 0);
    EnableUserControls(false);
  });
  connect(rb_custom, &QRadioButton::toggled, this, [this](bool on) {
    // Choosing custom only opens the controls; the right is written at the first change of one of
    // them, or by Finish for the user still selected.
    if (on && !FShowing) EnableUserControls(true);
  });
  for (QCheckBox* b : {cb_uhide, cb_udisable})
    connect(b, &QCheckBox::toggled, this, [this] {
      if (!FShowing) ApplyUserControls();
    });
  for (QRadioButton* b : {rb_ulevel0, rb_ulevelx})
    connect(b, &QRadioButton::toggled, this, [this](bool on) {
      // A change of level toggles both buttons, one off and one on; testing for on applies it
      // once.
      if (on && !FShowing) ApplyUserControls();
    });
  connect(cb_ulevel, &QComboBox::currentIndexChanged, this, [this] {
    if (!FShowing) ApplyUserControls();
  });
  connect(cb_comphide, &QCheckBox::toggled, this, [this](bool on) {
    TDepartment* d = DeptOf(tv_right->currentItem());
    // The mark sits on the record, which clones share, so it needs no copying between the trees.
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

// Nil gives -1, so callers may pass a node they have not checked.
int32_t Tfrmviewinfo::Image(const QTreeWidgetItem* Node) { return Node ? Node->data(0, kImageRole).toInt() : -1; }
TDepartment* Tfrmviewinfo::DeptOf(const QTreeWidgetItem* Node) {
  return Node ? RecordByRef<TDepartment>(Node->data(0, kRefRole).toInt()) : nullptr;
}
TEmployee* Tfrmviewinfo::EmpOf(const QTreeWidgetItem* Node) {
  return Node ? RecordByRef<TEmployee>(Node->data(0, kRefRole).toInt()) : nullptr;
}

// Walks the tree from the top, parents before their children, and returns the first match or nil.
QTreeWidgetItem* Tfrmviewinfo::FindNode(QTreeWidget* Tree, const std::function<bool(QTreeWidgetItem*)>& Pred) {
  for (QTreeWidgetItemIterator it(Tree); *it; ++it)
    if (Pred(*it)) return *it;
  return nullptr;
}

// The new item belongs to no tree yet: the caller must place it or delete it. It stores only the
// Ref, so the record has to be kept alive elsewhere, as FNodes and FUsers do.
QTreeWidgetItem* Tfrmviewinfo::NewItem(const std::string& Caption, int32_t Image, int32_t Ref) {
  auto* item = new QTreeWidgetItem(QStringList(Q(Caption)));
  item->setData(0, kImageRole, Image);
  item->setData(0, kRefRole, Ref);
  // Users are not looked up as departments. A Ref without a department record, such as the 0 of
  // the loading line, falls back to the label kind when the icon is chosen.
  const TDepartment* d = IsViewUserImage(Image) ? nullptr : RecordByRef<TDepartment>(Ref);
  SetNodeImage(item, ViewNodeImage(Image, d ? d->tag : vkLabel));
  return item;
}

TViewRight Tfrmviewinfo::DefaultRightOfStep1() const {
  TViewRight r;
  r.Hide = cb_hide->isChecked();
  r.Disable = cb_disable->isChecked();
  // The level is read from the text, not from the index; the box holds 1 to 255, which fits
  // uint8_t.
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
  // When editing, the name the view had on opening is allowed, so going on without renaming it
  // passes.
  if (g_tag == 2 && FList.NameTaken(name, org_viewname)) {
    ConsolePrompter().Information("视图向导", "当前指定的视图名称已经存在！");
    return;
  }
  BuildOrgTree();
  QTreeWidgetItem* root = tv_viewtree->topLevelItem(0);
  // While the root's caption still equals the name, the tree is kept, so stepping back and forward
  // preserves the structure. On the first pass or after a new name it is built again, in mode 2
  // from the stored viewjson.
  if (!root || root->text(0) != Q(name)) RebuildViewTree();
  // FRoot exists by now, made either by the call just above or by an earlier pass.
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
    // A LoginCompanyID of 0 lists every company; any other value leaves only the company with that
    // eid.
    if (LoginCompanyID != 0 && c->eid != LoginCompanyID) continue;
    QTreeWidgetItem* item = NewItem(c->name, viDeptClosed, c->Ref());
    tv_group->addTopLevelItem(item);
    // Matching entries of DepartmentTree become direct children of the company, and
    // AddOrgDepartment brings in their subtrees through obj.
    for (TDepartment* d : FModel.DepartmentTree)
      if (d->eid == c->eid) AddOrgDepartment(item, d);
  }
}

void Tfrmviewinfo::AddOrgDepartment(QTreeWidgetItem* Parent, TDepartment* D) {
  QTreeWidgetItem* item = NewItem(D->name, viDeptClosed, D->Ref());
  Parent->addChild(item);
  for (TDepartment* c : D->obj) AddOrgDepartment(item, c);
}

void Tfrmviewinfo::RebuildViewTree() {
  tv_viewtree->clear();
  tv_right->clear();
  // The selected user's item was deleted with tv_right, so the pointer must not outlive the clear.
  FRightUser = nullptr;
  // The members shown in the trees went with them.
  FLoad->Forget(kViewTree);
  FLoad->Forget(kRightTree);
  if (g_tag == 2 && viewdept) {
    // The editor works on a record of its own, so the list's record stays unchanged until
    // ViewSaved takes over the stored values.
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
  // Needs FRoot and the organisation tree to be ready, because LoadDetail parses FRoot's viewjson
  // and copies subtrees from tv_group. Next1 therefore calls BuildOrgTree first.
  if (g_tag == 2) LoadDetail(root);
}

void Tfrmviewinfo::CopyOrgSubtree(QTreeWidgetItem* To, int32_t Eid, const std::string& Bm) {
  // The index is made on first use and holds item pointers into tv_group. That works because the
  // tree is filled once per editor; if it were ever rebuilt, the index would have to be cleared
  // too. For a repeated key the first node stays.
  if (FOrgIndex.empty())
    for (QTreeWidgetItemIterator it(tv_group); *it; ++it)
      if (TDepartment* d = DeptOf(*it); d && (d->tag == 1 || d->tag == 2)) FOrgIndex.emplace(DeptKey(d->eid, d->bm), *it);
  auto found = FOrgIndex.find(DeptKey(Eid, Bm));
  // A department that is no longer in the organisation tree keeps its stored caption and gets no
  // copied children.
  if (found == FOrgIndex.end()) return;
  QTreeWidgetItem* org = found->second;
  To->setText(0, org->text(0));
  for (int i = 0; i < org->childCount(); ++i)
    if (Image(org->child(i)) != viLoading) To->addChild(org->child(i)->clone());
}

void Tfrmviewinfo::LoadDetail(QTreeWidgetItem* Root) {
  TViewDetail detail = ParseViewDetail(FRoot->viewjson, FRoot->viewid, FModel);
  // Works in two passes: first one item per parsed node, in the same order, then the links by
  // index. Top {0} with Children[0] {1, 2} hangs item 0 under the root and items 1 and 2 under
  // item 0, so each node must push exactly one item.
  std::vector<QTreeWidgetItem*> items;
  for (TViewDetail::TNode& n : detail.Nodes) {
    if (n.Dept) {
      TDepartment* d = n.Dept.get();
      // Only the ownership moves; d still points at the same record afterwards.
      FNodes.push_back(std::move(n.Dept));
      items.push_back(NewItem(d->name, viNode, d->Ref()));
      // The copied organisation children are added before the links are made, so they stand ahead
      // of the view's own children.
      if (d->tag != vkLabel) CopyOrgSubtree(items.back(), d->eid, d->bm);
    } else {
      TEmployee* e = n.Emp.get();
      FUsers.push_back(std::move(n.Emp));
      items.push_back(NewItem(e->realname, viUser, e->Ref()));
    }
  }
  for (int k : detail.Top) Root->addChild(items[k]);
  for (size_t i = 0; i < items.size(); ++i)
    for (int k : detail.Children[i]) items[i]->addChild(items[k]);
  for (const TUserRight& r : detail.Rights) SetRight(r.userid, r.right);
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

size_t Tfrmviewinfo::PendingLoads() const { return FLoad->Pending(); }

void Tfrmviewinfo::ClickNode(QTreeWidget* Tree, QTreeWidgetItem* Node) {
  if (!Node) return;
  Tree->setCurrentItem(Node);
  const int32_t image = Image(Node);
  TDepartment* d = DeptOf(Node);
  // Members are asked for only when the record has a bm and one of these two tags; a click on
  // another node just opens or closes it.
  const bool dept = d && !d->bm.empty() && (d->tag == 2 || d->tag == vkDepartment);
  const bool viewDept = Tree != tv_group && (Node->childCount() > 0 || image == viDeptClosed || image == viNode);
  if (dept && (Tree == tv_group || viewDept)) LoadMembers(TreeTag(Tree), Node);
  if (Tree == tv_right) ShowUserRight(Node);
  // Runs after the loading line is inserted, so a closed department opens with that line or its
  // members already in place.
  Node->setExpanded(!Node->isExpanded());
}

void Tfrmviewinfo::LoadMembers(int32_t Tag, QTreeWidgetItem* Node) {
  TDepartment* d = DeptOf(Node);
  // Shown before the ask: an answer may come at once.
  QTreeWidgetItem* loading = NewItem(kLoading, viLoading, 0);
  // Index 0 is where OnMembers looks: it recognises a waiting node by a first child with the
  // viLoading image.
  Node->insertChild(0, loading);
  if (!FLoad->Ask(d->eid, d->bm, Tag, d->Ref())) delete loading;  // nothing asked
}

void Tfrmviewinfo::OnMembers(const TViewMemberLoad::TAnswer& Answer) {
  QTreeWidget* tree = TreeOfTag(Answer.TreeTag);
  if (!tree) return;
  QTreeWidgetItem* node = FindNode(tree, [&](QTreeWidgetItem* n) {
    // The node must match the record's Ref and still show its loading line. If it has been deleted
    // or rebuilt since the request, nothing matches and the answer is dropped.
    return n->data(0, kRefRole).toInt() == Answer.NodeRef && n->childCount() > 0 && Image(n->child(0)) == viLoading;
  });
  if (!node) return;
  // The loading line goes before the answer is judged, so a failed request does not leave it
  // standing.
  delete node->takeChild(0);
  if (!Answer.Answered) return;
  std::set<int32_t> shown;
  for (int i = 0; i < node->childCount(); ++i)
    if (TEmployee* e = EmpOf(node->child(i))) shown.insert(e->userid);
  int at = 0;
  for (auto& e : ViewMemberRecords(Answer.Members, shown, Answer.Eid, Answer.Bm, FRoot ? FRoot->viewid : 0, FModel)) {
    // Counting up from 0 puts the members ahead of the existing children in the order returned:
    // members a and b over departments X and Y give a, b, X, Y.
    node->insertChild(at++, NewItem(e->realname, viMember, e->Ref()));
    // The item above must be made before this move, because e is nil afterwards. FUsers then keeps
    // the record that the item's Ref stands for.
    FUsers.push_back(std::move(e));
  }
}

// Takes a snapshot of a node for the check functions; nil gives an empty one. Id is the item's
// address, so it identifies the node only while the item exists.
TViewEditNode Tfrmviewinfo::EditNode(const QTreeWidgetItem* Node) {
  TViewEditNode n;
  if (!Node) return n;
  n.Id = Node;
  n.Image = Image(Node);
  n.Dept = DeptOf(Node);
  n.Emp = EmpOf(Node);
  n.Caption = S(Node->text(0));
  return n;
}

// Describes where a node would land. For mkLastChild the new parent is the target itself,
// otherwise the target's parent. Ancestors run from that parent up to the root, and Siblings are
// its present children; beside the root there is no parent and both lists stay empty.
TViewPlace Tfrmviewinfo::PlaceOf(QTreeWidgetItem* Target, TMoveKind How) {
  TViewPlace p;
  p.Target = EditNode(Target);
  p.TargetIsRoot = !Target->parent();
  p.How = How;
  QTreeWidgetItem* parent = How == mkLastChild ? Target : Target->parent();
  for (QTreeWidgetItem* a = parent; a; a = a->parent()) p.Ancestors.push_back(EditNode(a));
  for (int i = 0; parent && i < parent->childCount(); ++i) p.Siblings.push_back(EditNode(parent->child(i)));
  return p;
}

bool Tfrmviewinfo::Allowed(const TViewCheck& Check) {
  // A refusal without a text is silent; the caller just stops.
  if (!Check.Ok && !Check.Text.empty()) ConsolePrompter().Information(Check.Title, Check.Text);
  return Check.Ok;
}

bool Tfrmviewinfo::AddFromOrg(QTreeWidgetItem* Source, QTreeWidgetItem* Target, TMoveKind How) {
  const TViewEditNode source = EditNode(Source);
  // A missing source or target also goes through the check, with nil, so that a refusal can bring
  // its own message.
  if (!Allowed(Source && Target ? CheckAddFromOrg(FModel, &source, PlaceOf(Target, How)) : CheckAddFromOrg(FModel, nullptr, {})))
    return false;
  // The id is fetched only after the check has passed, and a 0 stops here before a record or an
  // item is made.
  const int32_t nodeId = FGetID ? FGetID->GetViewId() : 0;
  if (nodeId == 0) return false;  // no view ids yet
  QTreeWidgetItem* item;
  if (source.Dept) {
    // The dropped department gets a view record with its own id, while the children below it are
    // clones that still refer to the organisation tree's records.
    FNodes.push_back(NewViewDeptNode(*source.Dept, nodeId, FRoot->viewid));
    item = NewItem(source.Caption, viNode, FNodes.back()->Ref());
    for (int i = 0; i < Source->childCount(); ++i)
      if (Image(Source->child(i)) != viLoading) item->addChild(Source->child(i)->clone());
  } else {
    FUsers.push_back(NewViewUserNode(*source.Emp, nodeId, FRoot->viewid));
    item = NewItem(source.Caption, viUser, FUsers.back()->Ref());
  }
  // For mkLastChild a user goes in at index 0, ahead of the other children, while a department is
  // appended.
  Place(item, Target, How, source.Emp != nullptr);
  return true;
}

bool Tfrmviewinfo::MoveInView(QTreeWidgetItem* Source, QTreeWidgetItem* Target, TMoveKind How) {
  const TViewEditNode source = EditNode(Source);
  if (!Allowed(Source && Target ? CheckMoveInView(&source, !Source->parent(), PlaceOf(Target, How))
                                : CheckMoveInView(nullptr, false, {})))
    return false;
  // Must be worked out before TakeItem: when Target is the source's own parent, taking out its
  // only child would change the count from 1 to 0.
  const bool first = MoveGoesFirst(How, source.Image, Target->childCount() > 0);
  QTreeWidgetItem* item = TakeItem(Source);
  Place(item, Target, How, first);
  return true;
}

void Tfrmviewinfo::DropOnView(QTreeWidgetItem* Source, QTreeWidget* From, QTreeWidgetItem* Target) {
  if (!Source || !Target) return;
  const bool fromOrg = From == tv_group;
  // A drag from a tree other than these two is ignored.
  if (!fromOrg && From != tv_viewtree) return;
  const TViewEditNode parent = EditNode(Target->parent());
  const TViewDrop drop = DropChoice(EditNode(Source), fromOrg, EditNode(Target), Target->parent() ? &parent : nullptr);
  TMoveKind how = drop.How;
  if (drop.Kind == TViewDrop::None) return;
  if (drop.Kind == TViewDrop::Menu) {
    QMenu menu;
    QAction* child = drop.Child ? menu.addAction(QString::fromUtf8("作为选中节点的下级节点")) : nullptr;
    QAction* before = drop.Before ? menu.addAction(QString::fromUtf8("移动到选中节点的前面")) : nullptr;
    if (drop.After) menu.addAction(QString::fromUtf8("移动到选中节点的后面"));
    QAction* chosen = menu.exec(QCursor::pos());
    if (!chosen) return;
    // An entry that was not offered is nil and cannot equal chosen, so what remains after these
    // two tests is the entry for mkAfter.
    how = chosen == child ? mkLastChild : chosen == before ? mkBefore : mkAfter;
  }
  fromOrg ? AddFromOrg(Source, Target, how) : MoveInView(Source, Target, how);
}

QTreeWidgetItem* Tfrmviewinfo::AddLabel(bool Child, const std::string& Name) {
  QTreeWidgetItem* at = tv_viewtree->currentItem();
  const TViewEditNode node = EditNode(at);
  // The code below uses at and its parent without testing them again, so it relies on this check
  // to refuse a missing selection and a sibling of the root.
  if (!Allowed(CheckAddLabel(at ? &node : nullptr, at && !at->parent(), Child, Name))) return nullptr;
  const int32_t nodeId = FGetID ? FGetID->GetViewId() : 0;
  if (nodeId == 0) return nullptr;
  QTreeWidgetItem* parent = Child ? at : at->parent();
  FNodes.push_back(
      NewViewLabelNode(Name, nodeId, CurrCompanyID != 0 ? CurrCompanyID : LoginCompanyID, FRoot->viewid, DeptOf(parent)));
  QTreeWidgetItem* item = NewItem(Name, viNode, FNodes.back()->Ref());
  // A sibling goes in front of the current node, not behind it: with B current in A, B the result
  // is A, new, B.
  if (Child)
    parent->addChild(item);
  else
    parent->insertChild(parent->indexOfChild(at), item);
  tv_viewtree->setCurrentItem(item);
  return item;
}

void Tfrmviewinfo::DeleteNode(QTreeWidgetItem* Node) {
  // The root cannot be deleted, because the later steps need a top node.
  if (!Node || !Node->parent()) return;
  if (!ConsolePrompter().Confirm("删除节点提示", "您确定要删除视图节点：" + Quoted(S(Node->text(0))))) return;
  // Removes the item with its whole subtree. The records stay in FNodes and FUsers, so clones
  // still standing in tv_right keep theirs until Next2 replaces them.
  delete TakeItem(Node);
}

void Tfrmviewinfo::Prev2() { pc_view->setCurrentWidget(ts_name); }

void Tfrmviewinfo::Next2() {
  // Clearing the tree deletes the selected user's item and any loading lines, so FRightUser and
  // the pending requests for this tree are dropped with it.
  tv_right->clear();
  FRightUser = nullptr;
  FLoad->Forget(kRightTree);
  if (QTreeWidgetItem* root = tv_viewtree->topLevelItem(0)) {
    // tv_right is a snapshot: later changes in tv_viewtree reach it only when this step runs
    // again. Personal rights survive the new copy because FRights is keyed by view and user, not
    // by node.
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
  // The level box needs both: the controls switched on and 其它权限 chosen.
  cb_ulevel->setEnabled(On && rb_ulevelx->isChecked());
}

void Tfrmviewinfo::SetRight(int32_t UserId, int32_t Right) {
  // Before FRoot is made, gviewId supplies the view id for the key.
  const int32_t viewId = FRoot ? FRoot->viewid : gviewId;
  const std::string key = ViewUserKey(viewId, UserId);
  // A right of 0 removes the entry, so a user without one in FRights has the view's default right.
  // Erasing a key that is not there does nothing.
  if (Right == 0) {
    FRights.erase(key);
    return;
  }
  FRights[key] = TUserRight{UserId, viewId, Right};
}

void Tfrmviewinfo::ShowUserRight(QTreeWidgetItem* Node) {
  // Setting the controls emits their signals at once. Without this flag the handlers would store
  // half-filled rights, or erase the user's right as soon as rb_default is checked.
  FShowing = true;
  TEmployee* e = IsViewUserImage(Image(Node)) ? EmpOf(Node) : nullptr;
  FRightUser = e ? Node : nullptr;
  TDepartment* d = e ? nullptr : DeptOf(Node);
  // The mark is shown for each company node but can be changed only when LoginCompanyID is 0.
  cb_comphide->setEnabled(d && d->tag == vkCompany && LoginCompanyID == 0);
  cb_comphide->setChecked(d && d->tag == vkCompany && d->vtag == -1);
  rb_default->setEnabled(e != nullptr);
  rb_custom->setEnabled(e != nullptr);
  auto it = e ? FRights.find(ViewUserKey(FRoot->viewid, e->userid)) : FRights.end();
  // Without a personal right the controls show plain defaults, not the view's own right from step
  // 1, and stay off.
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
  // Nothing is written without a selected user or while that user is on the default, so a stray
  // change of a control creates no personal right.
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
    // The preview is cloned from tv_right, so it includes the members loaded there by clicks.
    QTreeWidgetItem* copy = root->clone();
    tv_preview->addTopLevelItem(copy);
    ExpandAll(copy);
  }
  pc_view->setCurrentWidget(ts_preview);
}

void Tfrmviewinfo::Back() { pc_view->setCurrentWidget(ts_right); }

// Flattens the tree into a list in which each node comes before its children, starting with the
// root at level 0. An empty tree gives an empty list.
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
    // The image decides whether the record is passed on as a user or as a department.
    if (IsViewUserImage(s.Image))
      s.Emp = e;
    else
      s.Dept = d;
    out.push_back(s);
    // Children of the root get Pid 0, deeper ones the vid of their department: below a department
    // with vid 12 they get Pid 12. A node without a department record gives its children 0.
    const int32_t childPid = level == 0 ? 0 : d ? d->vid : 0;
    // Sort starts at 1 under each parent, so the third child of a level 1 node gets Level 2 and
    // Sort 3.
    for (int i = 0; i < n->childCount(); ++i) walk(n->child(i), level + 1, childPid, i + 1);
  };
  if (QTreeWidgetItem* root = Tree->topLevelItem(0)) walk(root, 0, 0, 1);
  return out;
}

void Tfrmviewinfo::Finish() {
  if (!FRoot) return;
  // Covers a user for whom custom was chosen but no control was touched since, so the values on
  // screen are part of the save.
  if (rb_custom->isChecked() && FRightUser) ApplyUserControls();
  const TJson save = BuildViewSave(SaveNodes(tv_right), FRights, g_tag, gviewright, LoginCompanyID);
  auto* h = new TView_Handle(this, gviewright);
  h->view_addtree(save, g_tag, [this](const std::string& Result, int32_t Mode, const std::string& Json) {
    // After a failure the wizard stays open with its trees and rights unchanged, so 完成 can be
    // pressed again.
    if (Result != "成功") {
      ConsolePrompter().Information(kSys, "视图操作失败，Error：" + Result);
      return;
    }
    // The list and the model take the new values before accept closes the dialog, while FRoot and
    // FRights still exist.
    FList.ViewSaved(Mode, *FRoot, Json);
    // The console's copy of the view's personal rights becomes the one stored.
    FModel.SetViewRights(FRoot->viewid, FRights);
    ConsolePrompter().Information(kSys, Mode == 1 ? "添加视图成功!" : "编辑视图成功!");
    accept();
  });
}

void Tfrmviewinfo::Cancel() {
  // If the question is declined, the wizard stays on the same step with everything in place.
  if (ConsolePrompter().Confirm("视图提示", "视图向导还没有完成配置，您是否确定要取消视图配置？")) reject();
}

}  // namespace corlane
