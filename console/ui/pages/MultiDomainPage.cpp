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

#include "base/Digest.h"
#include "console/net/ConsoleHeads.h"
#include "console/ui/core/GlobalIdModule.h"
#include "console/ui/core/OrgModel.h"
#include "console/ui/core/Prompter.h"
#include "console/ui/core/RequestQueue.h"
#include "console/ui/pages/DialogRunner.h"
#include "console/ui/pages/MultiSelectDialog.h"
#include "console/ui/pages/NodeIcons.h"
#include "console/ui/pages/ViewDropTree.h"

namespace corlane {

namespace {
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

TfrmMultiDomainEx::TfrmMultiDomainEx(TOrgModel& Model, TDataModule_GetID* GetID, QWidget* AParent)
    : QWidget(AParent), FModel(Model), FGetID(GetID), IMHttpTask(new TRequestQueue(this)) {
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

  IMHttpTask->Routes().RegisterAll([this](TIMPacket* p, TIMPacket*) { OnHttpOver(p); });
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

  for (const TDepartment* c : FModel.CompanyList) {
    AddNode(tv_group, *c);
    QTreeWidgetItem* s = AddNode(vt_select, *c);
    CompanyHash[std::to_string(c->eid)] = RecordByRef<TDepartment>(s->data(0, kRefRole).toInt());
  }
  if (FGetID && !FGetID->ViewIdsReady()) FGetID->AskViewIds();
  Load();
}

TfrmMultiDomainEx::~TfrmMultiDomainEx() = default;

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

int32_t TfrmMultiDomainEx::NodeCompany(const QTreeWidgetItem* Node) {
  const TDepartment* d = Node ? RecordByRef<TDepartment>(Node->data(0, kRefRole).toInt()) : nullptr;
  return d ? d->eid : 0;
}

void TfrmMultiDomainEx::Load() { IMHttpTask->Send("GetMuitiDomainEx", NewJsonObject(), mdLoad); }

void TfrmMultiDomainEx::Send(int32_t State) {
  // Every member carries its company's caption: view_ref keeps it.
  if (FSetting.is_array())
    for (TJson& v : FSetting) {
      if (!v.is_object() || !v.contains("comps") || !v["comps"].is_array()) continue;
      for (TJson& c : v["comps"]) {
        if (!c.is_object()) continue;
        if (const TDepartment* d = FModel.Company(JsonInt(c, "id"))) c["name"] = d->name;
      }
    }
  Rewrite();
  IMHttpTask->Send("MuitiDomainEx", {{"json", MuiltViewJSON}}, State);
}

void TfrmMultiDomainEx::OnHttpOver(TIMPacket* Packet) {
  if (!Packet) return;
  ++FAnswers;
  const std::string result = JsonText(Packet->Heads(), "result");
  switch (GetRequestSessionInt(Packet->Heads(), "CurrProcessState")) {
    case mdInit:
      ConsolePrompter().Information(kSys, result == "成功" ? "初始化成功！" : "初始化失败,Error" + result);
      break;
    case mdSave:
      ConsolePrompter().Information(kSys, result == "成功" ? "保存成功！" : "保存失败！");
      break;
    case mdLoad: {
      // A refusal is no array: the setting stays empty.
      TJson setting = ParseJson(result);
      if (!setting.is_array()) return;
      SetSetting(std::move(setting));
      MuiltViewJSONOld = MuiltViewJSON;
      break;
    }
    default:
      break;
  }
}

void TfrmMultiDomainEx::SetSetting(TJson Setting) {
  FSetting = std::move(Setting);
  Rewrite();
}

void TfrmMultiDomainEx::Rewrite() { MuiltViewJSON = FSetting.is_array() ? JsonToAscii(FSetting) : std::string(); }

TJson* TfrmMultiDomainEx::Entry(int32_t Vid) {
  if (!FSetting.is_array()) return nullptr;
  for (TJson& v : FSetting)
    if (v.is_object() && JsonInt(v, "vid") == Vid) {
      if (!v.contains("comps") || !v["comps"].is_array()) v["comps"] = NewJsonArray();
      return &v;
    }
  return nullptr;
}

bool TfrmMultiDomainEx::ViewIds() {
  if (FGetID && FGetID->ViewIdsReady()) return true;
  if (FGetID) FGetID->AskViewIds();
  return false;
}

void TfrmMultiDomainEx::btn_MultDomSetClick() {
  TfrmMulitSelect picker(FModel, this);
  ConsoleDialogRunner().Run(picker);
  edt_Node->setText(QString::fromStdString(HeadOfficeName));
}

void TfrmMultiDomainEx::ShowView(QTreeWidgetItem* Node) {
  if (!Node) return;
  CurrentViewID = NodeCompany(Node);
  if (MuiltViewJSON.empty()) return;
  Button2->setEnabled(true);
  Button3->setEnabled(true);
  tv_view->clear();
  ViewNode = nullptr;
  TJson* v = Entry(CurrentViewID);
  if (!v) {
    Button2->setEnabled(false);
    Button3->setEnabled(false);
    return;
  }
  for (const TJson& c : (*v)["comps"]) {
    auto it = CompanyHash.find(std::to_string(JsonInt(c, "id")));
    if (it != CompanyHash.end()) AddNode(tv_view, *it->second);
  }
}

void TfrmMultiDomainEx::AddCompany() {
  if (!SelectNode || MuiltViewJSON.empty()) return;
  TJson* v = Entry(CurrentViewID);
  if (!v) return;
  const int32_t id = NodeCompany(SelectNode);
  for (int i = 0; i < tv_view->topLevelItemCount(); ++i)
    if (NodeCompany(tv_view->topLevelItem(i)) == id) {
      ConsolePrompter().Information(kSys, "公司：" + SelectNode->text(0).toStdString() + " 已经存在！");
      return;
    }
  if (!ViewIds()) return;
  (*v)["comps"].push_back({{"nodeid", FGetID->GetViewId()}, {"tag", -1}, {"id", id}});
  auto it = CompanyHash.find(std::to_string(id));
  if (it != CompanyHash.end()) AddNode(tv_view, *it->second);
  Rewrite();
}

void TfrmMultiDomainEx::RemoveCompany() {
  if (!ViewNode || MuiltViewJSON.empty()) return;
  const int32_t id = NodeCompany(ViewNode);
  if (id == CurrentViewID) return;  // a view's own company stays
  TJson* v = Entry(CurrentViewID);
  if (!v) return;
  TJson& comps = (*v)["comps"];
  for (size_t i = comps.size(); i-- > 0;)
    if (JsonInt(comps[i], "id") == id) comps.erase(i);
  delete ViewNode;
  ViewNode = nullptr;
  Rewrite();
}

void TfrmMultiDomainEx::Button1Click() {
  if (edt_Node->text().isEmpty()) {
    ConsolePrompter().Information(kSys, "请您指定总公司节点！");
    return;
  }
  if (!ConsolePrompter().Confirm(kSys, "您确定要进行多域初始吗？初始化将清除以前的配置！")) return;
  if (!ViewIds()) return;
  pb->show();
  TJson setting = NewJsonArray();
  const size_t n = FModel.CompanyList.size();
  for (size_t i = 0; i < n; ++i) {
    TDepartment* c = FModel.CompanyList[i];
    TJson comps = NewJsonArray();
    comps.push_back({{"nodeid", FGetID->GetViewId()}, {"tag", 0}, {"id", c->eid}, {"name", c->name}});
    if (c->eid != HeadOfficeID)
      comps.push_back({{"nodeid", FGetID->GetViewId()}, {"tag", -1}, {"id", HeadOfficeID}, {"name", HeadOfficeName}});
    TJson entry = {{"vid", c->eid}, {"caption", c->name}, {"comps", std::move(comps)}};
    if (TDepartment* copy = CompanyHash.count(std::to_string(c->eid)) ? CompanyHash[std::to_string(c->eid)] : nullptr) {
      copy->viewid = c->eid;
      copy->viewjson = JsonToAscii(entry);
    }
    setting.push_back(std::move(entry));
    pb->setValue(static_cast<int>((i + 1) * 100 / n));
  }
  pb->hide();
  SetSetting(std::move(setting));
  MuiltViewJSONOld = MuiltViewJSON;
  Send(mdInit);
}

void TfrmMultiDomainEx::Button8Click() {
  if (MD5String(MuiltViewJSON) == MD5String(MuiltViewJSONOld)) return;
  Send(mdSave);
}

}  // namespace corlane
