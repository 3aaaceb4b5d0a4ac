/*
 * Edits which companies each company sees: a press in the left tree picks the company whose view
 * is edited, the middle tree lists that view, and the right tree offers companies to add. An added
 * or removed company goes to the core first, and the middle tree changes only when the core
 * accepts it, so tree and setting stay in step. Nodes carry record numbers while the page owns the
 * records, and the head office comes from two globals that the picker dialog fills.
 */
#include "console/ui/pages/MultiDomainPage.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "console/ui/core/OrgModel.h"
#include "console/ui/core/Prompter.h"
#include "console/ui/pages/DialogRunner.h"
#include "console/ui/pages/MultiSelectDialog.h"
#include "console/ui/pages/NodeIcons.h"
#include "console/ui/pages/ViewDropTree.h"

namespace corlane {

namespace {
// A node holds the Ref number of its record, not a pointer; NodeCompany turns it back into a
// record and checks for null.
constexpr int kRefRole = Qt::UserRole;
constexpr const char* kSys = "系统提示";

QTreeWidget* Tree(QWidget* Parent, const char* Name) {
  auto* t = new QTreeWidget(Parent);
  t->setObjectName(Name);
  ShowNodeImages(t, niCompany);
  t->setHeaderHidden(true);
  t->setRootIsDecorated(false);
  t->setUniformRowHeights(true);
  return t;
}

QWidget* Captioned(QWidget* Parent, const char* Caption, QWidget* Inner) {
  auto* box = new QWidget(Parent);
  auto* lay = new QVBoxLayout(box);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->addWidget(new QLabel(QString::fromUtf8(Caption), box));
  lay->addWidget(Inner, 1);
  return box;
}
}  // namespace

// FCore has to be initialised before the two text references, because they bind to strings that it
// returns. Through them the page sees the core's current setting without keeping a copy.
TfrmMultiDomainEx::TfrmMultiDomainEx(TOrgModel& Model, TDataModule_GetID* GetID, QWidget* AParent)
    : QWidget(AParent),
      FCore(new TMultiDomainCore(this, Model, GetID, [](const std::string& text) { ConsolePrompter().Information(kSys, text); })),
      MuiltViewJSON(FCore->Json()),
      MuiltViewJSONOld(FCore->OldJson()),
      FModel(Model) {
  setObjectName("frmMultiDomainEx");
  edt_Node = new QLineEdit(this);
  edt_Node->setReadOnly(true);
  btn_MultDomSet = new QPushButton(QString::fromUtf8("设置"), this);
  Button1 = new QPushButton(QString::fromUtf8("多域初始化"), this);
  tv_group = Tree(this, "tv_group");
  auto* view = new TViewDropTree(this);
  view->setObjectName("tv_view");
  view->setHeaderHidden(true);
  view->setRootIsDecorated(false);
  view->setDragEnabled(false);
  view->AcceptEmpty = true;
  // A drop counts only when the node came from vt_select. It sets SelectNode and runs AddCompany,
  // so dragging, double-clicking and the button pass the same checks. The drop position is
  // ignored: the company lands at the end of the list.
  view->OnDrop = [this](QTreeWidgetItem* Source, QTreeWidget* From, QTreeWidgetItem*) {
    if (From != vt_select || !Source) return;
    SelectNode = Source;
    AddCompany();
  };
  tv_view = view;
  vt_select = Tree(this, "vt_select");
  vt_select->setDragEnabled(true);
  vt_select->setDragDropMode(QAbstractItemView::DragOnly);
  Button2 = new QPushButton(QString::fromUtf8("<<"), this);
  Button3 = new QPushButton(QString::fromUtf8(">>"), this);
  Button8 = new QPushButton(QString::fromUtf8("确定(&O)"), this);
  pb = new QProgressBar(this);
  pb->hide();
  auto* head = new QHBoxLayout;
  head->addWidget(new QLabel(QString::fromUtf8("总公司节点："), this));
  head->addWidget(edt_Node, 1);
  head->addWidget(btn_MultDomSet);
  head->addWidget(Button1);
  auto* mid = new QVBoxLayout;
  mid->addStretch(1);
  mid->addWidget(Button2);
  mid->addWidget(Button3);
  mid->addStretch(1);
  auto* trees = new QHBoxLayout;
  trees->addWidget(Captioned(this, "说明：指定选择的公司", tv_group), 1);
  trees->addWidget(Captioned(this, "说明：可视的公司列表", tv_view), 1);
  trees->addLayout(mid);
  trees->addWidget(Captioned(this, "说明：通过鼠标将树上节点拖到左边树上。", vt_select), 1);
  auto* foot = new QHBoxLayout;
  foot->addWidget(pb, 1);
  foot->addStretch(1);
  foot->addWidget(Button8);
  auto* lay = new QVBoxLayout(this);
  lay->addLayout(head);
  lay->addLayout(trees, 1);
  lay->addLayout(foot);

  connect(btn_MultDomSet, &QPushButton::clicked, this, [this] { btn_MultDomSetClick(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { AddCompany(); });
  connect(Button3, &QPushButton::clicked, this, [this] { RemoveCompany(); });
  connect(Button8, &QPushButton::clicked, this, [this] { Button8Click(); });
  connect(tv_group, &QTreeWidget::itemPressed, this, [this](QTreeWidgetItem* n, int) { ShowView(n); });
  connect(vt_select, &QTreeWidget::itemPressed, this, [this](QTreeWidgetItem* n, int) { SelectNode = n; });
  connect(vt_select, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* n, int) {
    SelectNode = n;
    AddCompany();
  });
  connect(tv_view, &QTreeWidget::itemPressed, this, [this](QTreeWidgetItem* n, int) { ViewNode = n; });
  connect(tv_view, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* n, int) {
    ViewNode = n;
    RemoveCompany();
  });

  // A company gets one node in tv_group and one in vt_select, each with its own record.
  // CompanyHash points to the vt_select record, from which ShowView and AddCompany later copy.
  // Keys are decimal text, such as "12" for eid 12.
  for (const TDepartment* c : FModel.CompanyList) {
    AddNode(tv_group, *c);
    QTreeWidgetItem* s = AddNode(vt_select, *c);
    CompanyHash[std::to_string(c->eid)] = RecordByRef<TDepartment>(s->data(0, kRefRole).toInt());
  }
  // Comes last, so that the trees and CompanyHash are complete before a setting is shown.
  Load();
}

TfrmMultiDomainEx::~TfrmMultiDomainEx() = default;

// Copies eid, name and tag into a new record, so the node has a Ref of its own. FRecs owns the
// record; when the vector grows only the unique_ptr moves, which keeps the pointers in CompanyHash
// valid. A record outlives its deleted node and is freed with the page.
QTreeWidgetItem* TfrmMultiDomainEx::AddNode(QTreeWidget* Tree, const TDepartment& Company) {
  auto rec = std::make_unique<TDepartment>();
  rec->eid = Company.eid;
  rec->name = Company.name;
  rec->tag = Company.tag;
  auto* item = new QTreeWidgetItem(Tree, QStringList(QString::fromStdString(rec->name)));
  item->setData(0, kRefRole, rec->Ref());
  FRecs.push_back(std::move(rec));
  return item;
}

// A null node, or a Ref that finds no record, gives 0.
int32_t TfrmMultiDomainEx::NodeCompany(const QTreeWidgetItem* Node) {
  const TDepartment* d = Node ? RecordByRef<TDepartment>(Node->data(0, kRefRole).toInt()) : nullptr;
  return d ? d->eid : 0;
}

void TfrmMultiDomainEx::Load() { FCore->Load(); }

void TfrmMultiDomainEx::btn_MultDomSetClick() {
  TfrmMulitSelect picker(FModel, this);
  ConsoleDialogRunner().Run(picker);
  // Runs after a cancel too. The picker writes HeadOfficeName only on its OK button, so a cancel
  // shows the earlier choice again.
  edt_Node->setText(QString::fromStdString(HeadOfficeName));
}

void TfrmMultiDomainEx::ShowView(QTreeWidgetItem* Node) {
  if (!Node) return;
  // Set before the check for an empty setting, so the pressed company is remembered even while
  // nothing is loaded.
  CurrentViewID = NodeCompany(Node);
  if (MuiltViewJSON.empty()) return;
  Button2->setEnabled(true);
  Button3->setEnabled(true);
  tv_view->clear();
  // clear() has deleted the items, so a ViewNode kept from the old list would dangle and
  // RemoveCompany would use it.
  ViewNode = nullptr;
  const std::optional<std::vector<int32_t>> shown = FCore->ViewCompanies(CurrentViewID);
  // No value turns both buttons off until a press finds a view. An empty list is different: it
  // leaves them on over an empty tree.
  if (!shown) {
    Button2->setEnabled(false);
    Button3->setEnabled(false);
    return;
  }
  for (int32_t id : *shown) {
    auto it = CompanyHash.find(std::to_string(id));
    if (it != CompanyHash.end()) AddNode(tv_view, *it->second);
  }
}

void TfrmMultiDomainEx::AddCompany() {
  if (!SelectNode || MuiltViewJSON.empty()) return;
  const int32_t id = NodeCompany(SelectNode);
  bool added = false;
  // Three outcomes are told apart: a non-empty text is a refusal to show, an empty text with added
  // still false needs no new node, and added true calls for one.
  if (const std::string refusal = FCore->Add(CurrentViewID, id, SelectNode->text(0).toStdString(), added); !refusal.empty()) {
    ConsolePrompter().Information(kSys, refusal);
    return;
  }
  if (!added) return;
  auto it = CompanyHash.find(std::to_string(id));
  if (it != CompanyHash.end()) AddNode(tv_view, *it->second);
}

void TfrmMultiDomainEx::RemoveCompany() {
  if (!ViewNode || MuiltViewJSON.empty()) return;
  if (!FCore->Remove(CurrentViewID, NodeCompany(ViewNode))) return;
  // Deleting a QTreeWidgetItem also takes it out of its tree. The core is told first because the
  // id is read through this node, and ViewNode is then cleared so that a second click does
  // nothing.
  delete ViewNode;
  ViewNode = nullptr;
}

void TfrmMultiDomainEx::Button1Click() {
  if (edt_Node->text().isEmpty()) {
    ConsolePrompter().Information(kSys, "请您指定总公司节点！");
    return;
  }
  if (!ConsolePrompter().Confirm(kSys, "您确定要进行多域初始吗？初始化将清除以前的配置！")) return;
  pb->show();
  // The callback moves the bar, which is visible just for the length of this call. A false result
  // leaves the page's records as they were.
  const bool sent = FCore->Init(HeadOfficeID, HeadOfficeName, [this](int done) { pb->setValue(done); });
  pb->hide();
  if (!sent) return;
  // The page's copies of the companies carry their views.
  for (const TJson& entry : FCore->Setting()) {
    // An entry's vid names the company it belongs to. The view is stored in the page's own
    // vt_select record, not in the model's company.
    auto it = CompanyHash.find(std::to_string(JsonInt(entry, "vid")));
    if (it == CompanyHash.end()) continue;
    it->second->viewid = JsonInt(entry, "vid");
    it->second->viewjson = JsonToAscii(entry);
  }
}

void TfrmMultiDomainEx::Button8Click() { FCore->Save(); }

}  // namespace corlane
