/*
 * Keeps a flat list of views and starts the editor or a deletion for the current one. Each tree
 * node carries the Ref() of a record owned by FRecs, and server answers find their record again
 * through that number. New and Edit wait for the view ids from FGetID, while Delete does not.
 * After a save the editor calls ViewSaved, which writes the stored values into the list without
 * asking the server again.
 */
#include "console/ui/pages/ViewListPage.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "base/TextUtils.h"
#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/ConsoleText.h"
#include "console/ui/core/GlobalIdModule.h"
#include "console/ui/core/Prompter.h"
#include "console/ui/pages/DialogRunner.h"
#include "console/ui/pages/NodeIcons.h"
#include "console/ui/pages/PageKit.h"
#include "console/ui/pages/ViewWizard.h"

namespace corlane {

namespace {
// The item data holds the record's Ref() number, not a pointer; NodeRec turns it back into the
// record.
constexpr int kRefRole = Qt::UserRole;
// Gives the form in which names are compared: " Sales" and "sales" both become "sales".
std::string Folded(const std::string& s) { return QString::fromStdString(s).trimmed().toLower().toStdString(); }
}  // namespace

Tfrmview::Tfrmview(TOrgModel& Model, TDataModule_GetID* GetID, QWidget* AParent)
    : QWidget(AParent), FModel(Model), FGetID(GetID) {
  setObjectName("frmview");
  tv_view = new QTreeWidget(this);
  ShowNodeImages(tv_view, niView);
  tv_view->setObjectName("tv_view");
  tv_view->setHeaderHidden(true);
  btn_add = new QPushButton(QString::fromUtf8("新建视图(&N)"), this);
  btn_edit = new QPushButton(QString::fromUtf8("编辑视图(&E)"), this);
  btn_del = new QPushButton(QString::fromUtf8("删除视图(&D)"), this);
  btn_preview = new QPushButton(QString::fromUtf8("预览视图"), this);
  btn_preview->hide();
  lbl_note = new QLabel(QString::fromUtf8("说明：一个单位可以配置多个视图，客户端可在视图与默认组织结构之间切换。"), this);
  lbl_note->setStyleSheet("color: blue;");
  lbl_note->setWordWrap(true);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btn_add);
  buttons->addWidget(btn_edit);
  buttons->addWidget(btn_del);
  buttons->addStretch(1);
  auto* lay = new QVBoxLayout(this);
  lay->addLayout(buttons);
  lay->addWidget(tv_view, 1);
  lay->addWidget(lbl_note);
  connect(btn_add, &QPushButton::clicked, this, [this] { btn_addClick(); });
  connect(btn_edit, &QPushButton::clicked, this, [this] { btn_editClick(); });
  connect(btn_del, &QPushButton::clicked, this, [this] { btn_delClick(); });
  connect(tv_view, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) { btn_editClick(); });
  // The ids may arrive after the page is built; this switches the buttons on at that moment.
  if (FGetID) connect(FGetID, &TDataModule_GetID::ViewIdsArrived, this, [this] { ShowIdsState(); });
  ShowIdsState();
}

Tfrmview::~Tfrmview() = default;

void Tfrmview::ShowIdsState() {
  // New views and nodes need this console's view ids.
  const bool ready = FGetID && FGetID->ViewIdsReady();
  btn_add->setEnabled(ready);
  btn_edit->setEnabled(ready);
  // Runs from the constructor, from RefreshList and from a refused click, so each of them asks
  // again while the ids are missing.
  if (!ready && FGetID) FGetID->AskViewIds();
}

void Tfrmview::RefreshList() {
  ShowIdsState();
  auto* h = new TView_Handle(this, 0);
  h->getviewlist(LoginCompanyID, [this](const std::vector<TViewListItem>& Views) { AddViews(Views); });
}

TDepartment* Tfrmview::NodeRec(QTreeWidgetItem* Node) const {
  return Node ? RecordByRef<TDepartment>(Node->data(0, kRefRole).toInt()) : nullptr;
}

QTreeWidgetItem* Tfrmview::ViewNode(int32_t ViewId) const {
  for (int i = 0; i < tv_view->topLevelItemCount(); ++i) {
    TDepartment* d = NodeRec(tv_view->topLevelItem(i));
    if (d && d->viewid == ViewId) return tv_view->topLevelItem(i);
  }
  return nullptr;
}

// FRecs takes ownership of the record. Its name and Ref() must be read before the move, because
// Rec is nil afterwards.
QTreeWidgetItem* Tfrmview::AddNode(std::unique_ptr<TDepartment> Rec) {
  auto* item = new QTreeWidgetItem(tv_view, QStringList(Q(Rec->name)));
  item->setData(0, kRefRole, Rec->Ref());
  FRecs.push_back(std::move(Rec));
  return item;
}

void Tfrmview::AddViews(const std::vector<TViewListItem>& Views) {
  for (const TViewListItem& v : Views) {
    // A refresh only adds: a view whose id is already listed is skipped and keeps its record as it
    // is.
    if (ViewNode(v.viewid)) continue;
    auto d = std::make_unique<TDepartment>();
    d->name = v.caption;
    d->viewid = v.viewid;
    d->vright = v.defaultright;
    d->eid = v.companyid;
    d->desc = v.description;
    d->tag = -1;
    AddNode(std::move(d));
  }
}

bool Tfrmview::NameTaken(const std::string& Name, const std::string& Except) const {
  const std::string name = Folded(Name), except = Folded(Except);
  for (int i = 0; i < tv_view->topLevelItemCount(); ++i) {
    const std::string n = Folded(tv_view->topLevelItem(i)->text(0).toStdString());
    // Except lets a view keep its own name: with Except "Sales" a row "sales" does not count,
    // while an empty Except makes every row count.
    if (n == name && (except.empty() || n != except)) return true;
  }
  return false;
}

// Rec is nil for Mode 1. The editor lives on the stack and is gone when this method returns, so
// whatever must last has to reach the list through ViewSaved.
void Tfrmview::OpenEditor(int32_t Mode, TDepartment* Rec) {
  ++FEditorRuns;
  Tfrmviewinfo editor(FModel, FGetID, *this, Mode, Rec, this);
  ConsoleDialogRunner().Run(editor);
}

void Tfrmview::btn_addClick() {
  if (!FGetID || !FGetID->ViewIdsReady()) {
    ShowIdsState();
    return;
  }
  OpenEditor(1, nullptr);
}

void Tfrmview::btn_editClick() {
  if (!FGetID || !FGetID->ViewIdsReady()) {
    ShowIdsState();
    return;
  }
  TDepartment* d = NodeRec(tv_view->currentItem());
  if (!d) {
    ConsolePrompter().Information("系统提示", "请选择您要编辑的视图项！");
    return;
  }
  auto* h = new TView_Handle(this, 0);
  h->getviewinfo(d->viewid, d->Ref(), [this](const std::string& Text, int32_t Ref, const std::string&) {
    // The record is looked up again by Ref because the view may have been deleted while the
    // request was out; the answer is then dropped.
    TDepartment* rec = RecordByRef<TDepartment>(Ref);
    if (!rec) return;
    if (Text.empty()) {
      ConsolePrompter().Information("系统提示", "获取视图信息失败！");
      return;
    }
    // Must come before OpenEditor, because the editor builds its tree from the record's viewjson.
    rec->viewjson = Text;
    OpenEditor(2, rec);
  });
}

void Tfrmview::btn_delClick() {
  QTreeWidgetItem* node = tv_view->currentItem();
  TDepartment* d = NodeRec(node);
  if (!d) return;
  if (!ConsolePrompter().Confirm("删除视图提示", "您确定要删除视图：" + Quoted(d->name) + "吗?")) return;
  auto* h = new TView_Handle(this, 0);
  h->view_del(BuildViewDelete(d->name, d->viewid, LoginCompanyID), d->Ref(),
              [this](const std::string& Result, int32_t Ref, const std::string&) {
                TDepartment* rec = RecordByRef<TDepartment>(Ref);
                if (!rec) return;
                const std::string name = rec->name;
                if (Result != "成功") {
                  ConsolePrompter().Information("删除视图提示", "删除视图：" + Quoted(name) + "失败！");
                  return;
                }
                ConsolePrompter().Information("删除视图提示", "删除视图：" + Quoted(name) + "成功！");
                // ViewNode finds the node through its record, so the node has to go before the
                // record is erased from FRecs. Deleting the item also takes it out of the tree.
                delete ViewNode(rec->viewid);
                FRecs.erase(std::remove_if(FRecs.begin(), FRecs.end(), [&](const auto& r) { return r.get() == rec; }),
                            FRecs.end());
              });
}

void Tfrmview::ViewSaved(int32_t Mode, const TDepartment& Root, const std::string& Json) {
  QTreeWidgetItem* node = ViewNode(Root.viewid);
  TDepartment* d = NodeRec(node);
  // An edited view whose node is gone is added like a new one, so d and node are both set below.
  if (Mode == 1 || !d) {
    auto rec = std::make_unique<TDepartment>();
    d = rec.get();
    node = AddNode(std::move(rec));
  }
  // The node takes the stored values, so the next edit starts from them.
  d->name = Root.name;
  d->viewid = Root.viewid;
  d->vright = Root.vright;
  d->desc = Root.desc;
  d->eid = Root.eid;
  d->tag = -1;
  d->viewjson = Json;
  node->setText(0, Q(d->name));
}

}  // namespace corlane
