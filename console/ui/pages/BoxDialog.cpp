#include "console/ui/pages/BoxDialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <unordered_set>

#include "base/DecimalId.h"
#include "console/ui/core/CommonObj.h"
#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/EmpCache.h"
#include "console/ui/core/EmpListModel.h"
#include "console/ui/core/Prompter.h"
#include "console/ui/core/RequestQueue.h"
#include "console/ui/pages/DeptDelete.h"
#include "console/ui/pages/DeptInfoDialog.h"
#include "console/ui/pages/DialogRunner.h"
#include "console/ui/pages/OrgPage.h"
#include "console/ui/pages/PageKit.h"

namespace corlane {

namespace {
constexpr const char* kSys = "系统提示";

QString U(const std::string& S) { return QString::fromStdString(S); }

std::vector<std::string> Split(const std::string& List) {
  std::vector<std::string> out;
  size_t from = 0;
  while (from <= List.size() && !List.empty()) {
    const size_t comma = List.find(',', from);
    out.push_back(List.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return out;
}

std::string Join(const std::vector<std::string>& Ids) {
  std::string out;
  for (const std::string& id : Ids) {
    if (!out.empty()) out += ',';
    out += id;
  }
  return out;
}

QHBoxLayout* Buttons(QPushButton* Ok, QPushButton* Cancel) {
  auto* l = new QHBoxLayout;
  l->addStretch(1);
  l->addWidget(Ok);
  l->addWidget(Cancel);
  return l;
}

QWidget* Page(QStackedWidget* Pc, const char* Name) {
  auto* w = new QWidget(Pc);
  w->setObjectName(Name);
  Pc->addWidget(w);
  return w;
}
}  // namespace

Tfrmbox::Tfrmbox(TOrgModel& Model, TOrgPage* Page)
    : FModel(Model), FPage(Page), IMHttpTask(new TRequestQueue(this)), IMHttpTask_Sort(new TRequestQueue(this)) {
  setObjectName("frmbox");
  CreatePages();
  IMHttpTask->Routes().Register(bsCompany, [this](TIMPacket* p, TIMPacket* r) { OnCompany(p, r); });
  IMHttpTask->Routes().Register(bsEmpDelete, [this](TIMPacket* p, TIMPacket* r) { OnEmpDelete(p, r); });
  IMHttpTask->Routes().Register(bsDeptEdit, [this](TIMPacket* p, TIMPacket* r) { OnDeptEdit(p, r); });
  IMHttpTask->Routes().Register(bsDeptAdd, [this](TIMPacket* p, TIMPacket* r) { OnDeptAdd(p, r); });
}

Tfrmbox::~Tfrmbox() {
  IMHttpTask->Clear();
  // The orders already decided still reach the server: the sort queue stays with the page
  // until it has sent them.
  if (IMHttpTask_Sort->Pending() == 0) return;
  IMHttpTask_Sort->setParent(FPage ? static_cast<QObject*>(FPage) : QCoreApplication::instance());
  TRequestQueue* sort = IMHttpTask_Sort;
  sort->Routes().RegisterAll([sort](TIMPacket*, TIMPacket*) {
    if (sort->Pending() == 0) sort->deleteLater();
  });
}

void Tfrmbox::CreatePages() {
  pc = new QStackedWidget(this);
  auto* root = new QVBoxLayout(this);
  root->addWidget(pc);

  ts_company = Page(pc, "ts_company");
  edt_name = new QLineEdit(ts_company);
  edt_name->setObjectName("edt_name");
  edt_name->setMaxLength(50);
  btn_cpname = Button(ts_company, "确定(&O)", "btn_cpname");
  btn_cpname->setDefault(true);
  auto* cpCancel = Button(ts_company, "取消(&C)", "btn_cancel");
  auto* cl = new QVBoxLayout(ts_company);
  auto* cr = new QHBoxLayout;
  cr->addWidget(new QLabel(QString::fromUtf8("名称："), ts_company));
  cr->addWidget(edt_name, 1);
  cl->addLayout(cr);
  cl->addStretch(1);
  cl->addLayout(Buttons(btn_cpname, cpCancel));
  connect(btn_cpname, &QPushButton::clicked, this, [this] { btn_cpnameClick(); });
  connect(cpCancel, &QPushButton::clicked, this, &QDialog::reject);

  ts_deptadd = Page(pc, "ts_deptadd");
  edt_depart = new QLineEdit(ts_deptadd);
  edt_depart->setObjectName("edt_depart");
  edt_depart->setMaxLength(50);
  cmb_parentdept = new QComboBox(ts_deptadd);
  cmb_parentdept->setObjectName("cmb_parentdept");
  btn_parentdept = Button(ts_deptadd, "...", "btn_parentdept");
  RzRadioButton1 = new QRadioButton(QString::fromUtf8("位于同层次部门的最后面"), ts_deptadd);
  RzRadioButton1->setObjectName("RzRadioButton1");
  RzRadioButton1->setChecked(true);
  RzRadioButton2 = new QRadioButton(QString::fromUtf8("选择"), ts_deptadd);
  RzRadioButton2->setObjectName("RzRadioButton2");
  cmb_dept = new QComboBox(ts_deptadd);
  cmb_dept->setObjectName("cmb_dept");
  cmb_dept->setEnabled(false);
  btn_ok = Button(ts_deptadd, "确定(&O)", "btn_ok");
  auto* daClose = Button(ts_deptadd, "取消(&C)", "btn_close");
  auto* dl = new QVBoxLayout(ts_deptadd);
  auto* r1 = new QHBoxLayout;
  r1->addWidget(new QLabel(QString::fromUtf8("部门名称："), ts_deptadd));
  r1->addWidget(edt_depart, 1);
  auto* r2 = new QHBoxLayout;
  r2->addWidget(new QLabel(QString::fromUtf8("父部门："), ts_deptadd));
  r2->addWidget(cmb_parentdept, 1);
  r2->addWidget(btn_parentdept);
  auto* place = new QGroupBox(QString::fromUtf8("部门位置"), ts_deptadd);
  auto* pl = new QVBoxLayout(place);
  pl->addWidget(RzRadioButton1);
  auto* r3 = new QHBoxLayout;
  r3->addWidget(RzRadioButton2);
  r3->addWidget(cmb_dept, 1);
  r3->addWidget(new QLabel(QString::fromUtf8("之前"), place));
  pl->addLayout(r3);
  dl->addLayout(r1);
  dl->addLayout(r2);
  dl->addWidget(place);
  dl->addStretch(1);
  dl->addLayout(Buttons(btn_ok, daClose));
  connect(RzRadioButton1, &QRadioButton::toggled, this, [this](bool on) { cmb_dept->setEnabled(!on); });
  connect(btn_parentdept, &QPushButton::clicked, this, [this] { btn_parentdeptClick(); });
  connect(btn_ok, &QPushButton::clicked, this, [this] { btn_okClick(); });
  connect(daClose, &QPushButton::clicked, this, &QDialog::reject);

  ts_deptdel = Page(pc, "ts_deptdel");
  lbl_deldept = new QLabel(ts_deptdel);
  lbl_deldept->setObjectName("lbl_deldept");
  rb_delonly = new QRadioButton(QString::fromUtf8("只删除部门：子部门和子用户将归属于被删除部门的上级部门"), ts_deptdel);
  rb_delonly->setObjectName("rb_delonly");
  rb_delonly->setChecked(true);
  rb_deptdelall = new QRadioButton(QString::fromUtf8("删除部门及其所有的子部门和子用户"), ts_deptdel);
  rb_deptdelall->setObjectName("rb_deptdelall");
  btn_DelDept = Button(ts_deptdel, "确定(&O)", "btn_DelDept");
  auto* ddClose = Button(ts_deptdel, "取消(&C)", "btn_closeDept");
  auto* ddl = new QVBoxLayout(ts_deptdel);
  ddl->addWidget(lbl_deldept);
  auto* ddHow = new QGroupBox(QString::fromUtf8("请选择删除方式"), ts_deptdel);
  auto* ddh = new QVBoxLayout(ddHow);
  ddh->addWidget(rb_delonly);
  ddh->addWidget(rb_deptdelall);
  ddh->addWidget(new QLabel(QString::fromUtf8("说明：子部门的子部门和子用户也将全部被删除"), ddHow));
  ddl->addWidget(ddHow);
  ddl->addStretch(1);
  ddl->addLayout(Buttons(btn_DelDept, ddClose));
  connect(rb_delonly, &QRadioButton::clicked, this, [this] { deldepttag = dkKeepChildren; });
  connect(rb_deptdelall, &QRadioButton::clicked, this, [this] { deldepttag = dkSubtree; });
  connect(btn_DelDept, &QPushButton::clicked, this, [this] { btn_DelDeptClick(); });
  connect(ddClose, &QPushButton::clicked, this, &QDialog::reject);

  ts_empDel = Page(pc, "ts_empDel");
  rb_delAll = new QRadioButton(QString::fromUtf8("1.彻底删除用户信息"), ts_empDel);
  rb_delAll->setObjectName("rb_delAll");
  rb_delAll->setChecked(true);
  rb_delpart = new QRadioButton(QString::fromUtf8("2.只把用户从当前部门删除"), ts_empDel);
  rb_delpart->setObjectName("rb_delpart");
  btn_empDel = Button(ts_empDel, "确定(&O)", "btn_empDel");
  auto* edClose = Button(ts_empDel, "取消(&C)", "btn_empClose");
  auto* edl = new QVBoxLayout(ts_empDel);
  edl->addWidget(new QLabel(QString::fromUtf8("您确定要删除此用户信息吗？"), ts_empDel));
  auto* edHow = new QGroupBox(QString::fromUtf8("选择删除的用户的方式"), ts_empDel);
  auto* edh = new QVBoxLayout(edHow);
  edh->addWidget(rb_delAll);
  edh->addWidget(new QLabel(QString::fromUtf8("提示：用户将不存在任何其它的部门，也不存在任何视图中。"), edHow));
  edh->addWidget(rb_delpart);
  auto* partNote = new QLabel(
      QString::fromUtf8("提示：如果用户属于多部门，还继续存在于其它部门，如果用户属于视图，还将继续存在于不属于当前部门的视图。"
                        "如果用户只属于当前部门，也将被删除。"),
      edHow);
  partNote->setWordWrap(true);
  edh->addWidget(partNote);
  edl->addWidget(edHow);
  edl->addStretch(1);
  edl->addLayout(Buttons(btn_empDel, edClose));
  connect(btn_empDel, &QPushButton::clicked, this, [this] { btn_empDelClick(); });
  connect(edClose, &QPushButton::clicked, this, &QDialog::reject);

  ts_empmove = Page(pc, "ts_empmove");
  memo_emp = new QPlainTextEdit(ts_empmove);
  memo_emp->setObjectName("memo_emp");
  memo_emp->setReadOnly(true);
  rb_empcut = new QRadioButton(QString::fromUtf8("1.剪切：用户将不属于原部门"), ts_empmove);
  rb_empcut->setObjectName("rb_empcut");
  rb_empcut->setChecked(true);
  rb_empcopy = new QRadioButton(QString::fromUtf8("2.复制：用户还将继续存在于在原部门"), ts_empmove);
  rb_empcopy->setObjectName("rb_empcopy");
  btn_empmove = Button(ts_empmove, "确定(&O)", "btn_empmove");
  auto* emClose = Button(ts_empmove, "取消(&C)", "btn_empmoveclose");
  auto* ml = new QVBoxLayout(ts_empmove);
  ml->addWidget(new QLabel(QString::fromUtf8("您确定要移动下列用户到指定部门？"), ts_empmove));
  ml->addWidget(memo_emp, 1);
  auto* how = new QGroupBox(QString::fromUtf8("请选择移动方式"), ts_empmove);
  auto* hl = new QVBoxLayout(how);
  hl->addWidget(rb_empcut);
  hl->addWidget(rb_empcopy);
  ml->addWidget(how);
  ml->addLayout(Buttons(btn_empmove, emClose));
  // Only "确定(&O)" chooses the move: a cancelled dialog moves nothing.
  connect(btn_empmove, &QPushButton::clicked, this, [this] {
    UserMoveMode = rb_empcopy->isChecked() ? 2 : 1;
    accept();
  });
  connect(emClose, &QPushButton::clicked, this, &QDialog::reject);
}

void Tfrmbox::ShowPage(QWidget* Page) {
  // The stack would be as large as its largest page: the others do not count while hidden.
  for (int i = 0; i < pc->count(); ++i)
    pc->widget(i)->setSizePolicy(pc->widget(i) == Page ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                                 pc->widget(i) == Page ? QSizePolicy::Preferred : QSizePolicy::Ignored);
  pc->setCurrentWidget(Page);
  setMinimumWidth(360);
  adjustSize();
}

void Tfrmbox::FocusName(QLineEdit* Edit) {
  Edit->setFocus();
  Edit->selectAll();
}

std::vector<TDepartment*> Tfrmbox::Children(const TDepartment* Parent) const {
  if (!Parent) return {};
  if (Parent->tag == 2) return Parent->obj;
  std::vector<TDepartment*> out;
  for (TDepartment* d : FModel.DepartmentTree)
    if (d->eid == Parent->eid) out.push_back(d);
  return out;
}

// ---- company ----

void Tfrmbox::ShowCompany(TDepartment* Company) {
  setWindowTitle(QString::fromUtf8("修改单位名称"));
  ShowPage(ts_company);
  FCompany = Company;
  companyid = Company->eid;
  companycaption = Company->name;
  edt_name->setText(U(Company->name));
}

void Tfrmbox::btn_cpnameClick() {
  const std::string name = Trimmed(edt_name);
  if (name.empty()) {
    FocusName(edt_name);
    return;
  }
  for (const TDepartment* c : FModel.CompanyList) {
    if (c->eid != companyid && c->name == name) {
      ConsolePrompter().Information(kSys, "公司名称：" + Quoted(name) + " 已经存在！");
      FocusName(edt_name);
      return;
    }
    if (c->eid == companyid && companycaption == name) return;
  }
  IMHttpTask->Send("EnterPriseEdit", {{"eid", companyid}, {"name", name}}, bsCompany, {{"eid", companyid}});
}

void Tfrmbox::OnCompany(TIMPacket* Packet, TIMPacket* Request) {
  const int32_t eid = GetRequestSessionInt(Request->Heads(), "eid");
  const std::string name = JsonText(Request->Heads(), "name");
  if (JsonText(Packet->Heads(), "result") != "成功") {
    ConsolePrompter().Information(kSys, "公司名称：" + Quoted(name) + " 修改失败！");
    return;
  }
  for (TDepartment* c : FModel.CompanyList)
    if (c->eid == eid) c->name = name;
  ConsolePrompter().Information(kSys, "公司名称：" + Quoted(name) + " 修改成功！");
  if (FPage) FPage->RebuildTree(std::to_string(eid));
  accept();
}

// ---- departments ----

void Tfrmbox::SetParentEntry(TDepartment* Parent) {
  FParent = Parent;
  pdeptname = Parent ? Parent->name : std::string();
  cmb_parentdept->clear();
  if (Parent) cmb_parentdept->addItem(U(Parent->name));
  cmb_dept->clear();
  DeptList.clear();
  for (TDepartment* d : Children(Parent)) {
    if (d == FEdited) continue;
    DeptList.push_back(d);
    cmb_dept->addItem(U(d->name));
  }
  if (!DeptList.empty()) cmb_dept->setCurrentIndex(0);
}

void Tfrmbox::ShowDeptAdd(TDepartment* Parent) {
  setWindowTitle(QString::fromUtf8("添加部门"));
  ShowPage(ts_deptadd);
  deptactiion = 1;
  SetParentEntry(Parent);
}

void Tfrmbox::ShowDeptEdit(TDepartment* Dept) {
  setWindowTitle(QString::fromUtf8("修改部门"));
  ShowPage(ts_deptadd);
  deptactiion = 2;
  FEdited = Dept;
  editdeptid = Dept->bm;
  deptname = Dept->name;
  TDepartment* parent = Dept->superbm.empty() ? nullptr : FModel.Department(Dept->eid, Dept->superbm);
  FOrigParent = parent ? parent : FModel.Company(Dept->eid);
  SetParentEntry(FOrigParent);
  edt_depart->setText(U(Dept->name));
  const std::vector<TDepartment*> all = Children(FOrigParent);
  auto it = std::find(all.begin(), all.end(), Dept);
  if (it != all.end() && it + 1 != all.end()) {
    backdeptname = (*(it + 1))->name;
    cmb_dept->setCurrentIndex(static_cast<int>(std::find(DeptList.begin(), DeptList.end(), *(it + 1)) - DeptList.begin()));
    RzRadioButton2->setChecked(true);
  } else {
    RzRadioButton1->setChecked(true);
  }
}

void Tfrmbox::btn_parentdeptClick() {
  if (!FParent) return;
  Tfrmdeptinfo picker(FModel, FParent->eid, FParent->tag == 2 ? FParent->bm : std::string(), FEdited, this);
  ConsoleDialogRunner().Run(picker);
  TDepartment* chosen = picker.Result();
  if (chosen && chosen != FParent) SetParentEntry(chosen);
}

void Tfrmbox::btn_okClick() {
  const std::string name = Trimmed(edt_depart);
  if (name.empty()) {
    FocusName(edt_depart);
    return;
  }
  if (cmb_dept->findText(U(name)) >= 0) {
    ConsolePrompter().Information(kSys, "同级部门下部门名称为 " + Quoted(name) + " 已经存在！");
    FocusName(edt_depart);
    return;
  }
  if (FParent && name == QString::fromStdString(FParent->name).trimmed().toStdString()) {
    ConsolePrompter().Information(kSys, "添加的部门名称 " + Quoted(name) + " 和父部门名称相同！");
    FocusName(edt_depart);
    return;
  }
  if (deptactiion == 1)
    DeptAdd(name);
  else if (deptactiion == 2)
    DeptEdit(name);
}

void Tfrmbox::DeptAdd(const std::string& Name) {
  if (!FParent) return;
  TDepartment* d = FModel.NewDepartment();
  d->name = Name;
  d->tag = 2;
  d->eid = FParent->eid;
  d->superbm = FParent->tag == 2 ? FParent->bm : std::string();
  const int at = RzRadioButton2->isChecked() ? cmb_dept->currentIndex() : -1;
  IMHttpTask->Send("DepartmentAdd", {{"dept", ""}, {"name", Name}, {"superdept", d->superbm}, {"eid", std::to_string(d->eid)}},
                   bsDeptAdd,
                   {{"pdept", d->Ref()}, {"before", at >= 0 && at < static_cast<int>(DeptList.size()) ? DeptList[at]->bm : ""}});
}

void Tfrmbox::NumberSiblings(const std::vector<std::string>& Ids, int32_t Eid) {
  for (size_t i = 0; i < Ids.size(); ++i)
    if (TDepartment* d = FModel.Department(Eid, Ids[i])) d->sortnumber = static_cast<int32_t>(i + 1);
}

void Tfrmbox::SendSort(int32_t Eid, const std::string& SuperDept, const std::string& List) {
  IMHttpTask_Sort->Send("DepartmentSort",
                        {{"eid", std::to_string(Eid)}, {"superdept", SuperDept}, {"deptlist", List}, {"tag", 0}}, -1);
}

void Tfrmbox::OnDeptAdd(TIMPacket* Packet, TIMPacket* Request) {
  const TJson& s = Request->Heads()["Request-Session"];
  TDepartment* d = RecordByRef<TDepartment>(JsonInt(s, "pdept"));
  if (!d) return;
  const std::string result = JsonText(Packet->Heads(), "result");
  if (!IsDecimalId(result)) {
    FModel.FreeDepartment(d);
    ConsolePrompter().Information(kSys, "添加部门失败！");
    return;
  }
  d->bm = result;
  TDepartment* parent = d->superbm.empty() ? FModel.Company(d->eid) : FModel.Department(d->eid, d->superbm);
  const std::string before = JsonText(s, "before");
  TDepartment* pre = before.empty() ? nullptr : FModel.Department(d->eid, before);
  const std::vector<TDepartment*> siblings = Children(parent);
  if (pre && std::find(siblings.begin(), siblings.end(), pre) == siblings.end()) pre = nullptr;
  if (pre)
    TCommonObj::InsertChildBuild(FModel, pre, parent, d);
  else
    TCommonObj::AddChildBuild(FModel, d);
  std::vector<std::string> ids;
  for (TDepartment* c : Children(parent)) ids.push_back(c->bm);
  NumberSiblings(ids, d->eid);
  SendSort(d->eid, d->superbm, Join(ids));
  if (parent == FParent) SetParentEntry(FParent);
  if (FPage) FPage->RebuildTree(DeptKey(*d));
  ConsolePrompter().Information(kSys, "添加部门成功！");
  FocusName(edt_depart);
}

void Tfrmbox::DeptEdit(const std::string& Name) {
  TDepartment* r = FEdited;
  if (!r || !FParent) return;
  const bool newParent = FParent != FOrigParent;
  const int at = RzRadioButton2->isChecked() ? cmb_dept->currentIndex() : -1;
  TDepartment* pre = at >= 0 && at < static_cast<int>(DeptList.size()) ? DeptList[at] : nullptr;
  std::vector<std::string> ids;
  for (TDepartment* d : DeptList) {
    if (d == pre) ids.push_back(r->bm);
    ids.push_back(d->bm);
  }
  if (!pre) ids.push_back(r->bm);
  std::vector<std::string> now;
  for (TDepartment* d : Children(FOrigParent)) now.push_back(d->bm);
  const bool moved = newParent || ids != now;
  if (Name == r->name && !moved) {  // nothing changed
    accept();
    return;
  }
  // A department keeps its stored parent id unless it gets a new parent.
  const std::string superdept = newParent ? (FParent->tag == 2 ? FParent->bm : std::string()) : r->superbm;
  IMHttpTask->Send("DepartmentEdit", {{"dept", r->bm}, {"eid", std::to_string(r->eid)}, {"name", Name}, {"superdept", superdept}},
                   bsDeptEdit, {{"pdept", r->Ref()}, {"deptlist", moved ? Join(ids) : ""}, {"before", pre ? pre->bm : ""}});
}

void Tfrmbox::OnDeptEdit(TIMPacket* Packet, TIMPacket* Request) {
  const TJson& s = Request->Heads()["Request-Session"];
  TDepartment* r = RecordByRef<TDepartment>(JsonInt(s, "pdept"));
  if (!r) return;
  if (JsonText(Packet->Heads(), "result") != "成功") {
    ConsolePrompter().Information(kSys, "修改部门失败");
    return;
  }
  r->name = JsonText(Request->Heads(), "name");
  const std::string list = JsonText(s, "deptlist");
  if (!list.empty()) {
    const std::string superdept = JsonText(Request->Heads(), "superdept");
    const std::string before = JsonText(s, "before");
    TDepartment* pre = before.empty() ? nullptr : FModel.Department(r->eid, before);
    const std::string oldKey = ParentKey(*r);
    if (pre) {
      TCommonObj::MoveNodeToDest(FModel, pre, r, mkBefore, oldKey);
    } else {
      TDepartment* dest = superdept.empty() ? FModel.Company(r->eid) : FModel.Department(r->eid, superdept);
      TCommonObj::MoveNodeToDest(FModel, dest, r, mkLastChild, oldKey);
    }
    r->superbm = superdept;
    SendSort(r->eid, superdept, list);
    NumberSiblings(Split(list), r->eid);
  }
  ConsolePrompter().Information(kSys, "修改部门成功");
  if (FPage) FPage->RebuildTree(DeptKey(*r));
  accept();
}

void Tfrmbox::ShowEmpMove(const std::string& DeptName, const std::string& Users) {
  setWindowTitle(QString::fromUtf8("人员移动"));
  ShowPage(ts_empmove);
  UserMoveMode = 0;
  memo_emp->setPlainText(U("移动到部门：" + DeptName + "\n人员列表：" + Users));
}

// ---- deletion ----

void Tfrmbox::ShowDeptDel(TDepartment* Dept) {
  setWindowTitle(QString::fromUtf8("删除部门"));
  ShowPage(ts_deptdel);
  deptactiion = 3;
  lbl_deldept->setText(U("您确定要删除部门：“" + Dept->name + "” ？"));
  // A department directly under its company goes only with everything below it.
  const bool top = Dept->superbm.empty() || !FModel.Department(Dept->eid, Dept->superbm);
  rb_delonly->setEnabled(!top);
  (top ? rb_deptdelall : rb_delonly)->setChecked(true);
}

void Tfrmbox::btn_DelDeptClick() {
  deldepttag = rb_deptdelall->isChecked() ? dkSubtree : dkKeepChildren;
  TDepartment* dept = FPage ? FPage->ClickedNode() : nullptr;
  if (!dept || dept->tag != 2) {
    ConsolePrompter().Information(kSys, "请选中要删除的部门！");
    return;
  }
  auto* helper = new TDeptDelete(FModel, FPage);
  QPointer<Tfrmbox> self(this);
  TOrgPage* page = FPage;
  helper->Start(dept, deldepttag,
                [self, page](const std::string& Result, const std::string&, int32_t, const std::string&, int32_t) {
                  if (!self) return;
                  if (Result != "成功") {
                    ConsolePrompter().Information(kSys, "删除部门操作失败");
                    return;
                  }
                  if (page) page->lv_empModel->Clear();
                  self->accept();
                });
  deldepttag = 0;
}

void Tfrmbox::ShowEmpDel() {
  setWindowTitle(QString::fromUtf8("删除用户"));
  ShowPage(ts_empDel);
  companyid = CurrCompanyID;
  deptid = CurrDeptID;
}

void Tfrmbox::btn_empDelClick() {
  if (!FPage) return;
  const int32_t tag = rb_delAll->isChecked() ? 1 : 0;
  const QModelIndexList rows = FPage->lv_emp->selectionModel()->selectedRows();
  std::vector<int> order;
  for (const QModelIndex& i : rows) order.push_back(i.row());
  std::sort(order.begin(), order.end());
  std::string list;
  const TEmployee* first = nullptr;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const TEmployee* e = FPage->lv_empModel->Employee(*it);
    if (!e) continue;
    if (!first) first = e;
    list += (list.empty() ? "" : ",") + std::to_string(e->userid);
  }
  if (!first) return;
  IMHttpTask->Send(
      "EmployeeDeleteByID",
      {{"userid", list}, {"eid", std::to_string(first->companyid)}, {"dept", first->deptid}, {"tag", std::to_string(tag)}},
      bsEmpDelete, {{"userlist", list}, {"eid", first->companyid}, {"deptid", first->deptid}, {"tag", tag}});
}

void Tfrmbox::OnEmpDelete(TIMPacket* Packet, TIMPacket* Request) {
  const std::string result = JsonText(Packet->Heads(), "result");
  if (result != "成功" && result != "9") {
    ConsolePrompter().Information(kSys, "用户删除失败！");
    return;
  }
  const TJson& s = Request->Heads()["Request-Session"];
  const int32_t eid = JsonInt(s, "eid"), tag = JsonInt(s, "tag");
  const std::string dept = JsonText(s, "deptid");
  std::vector<int32_t> users;
  for (const std::string& u : Split(JsonText(s, "userlist")))
    if (!u.empty()) users.push_back(std::atoi(u.c_str()));
  const std::unordered_set<int32_t> set(users.begin(), users.end());
  auto listed = [&](int32_t u) { return set.count(u) != 0; };
  if (tag == 1)
    DropEmployees(FModel, [&](const TEmployee& e) { return listed(e.userid); });
  else
    DropEmployees(FModel, [&](const TEmployee& e) { return e.companyid == eid && e.deptid == dept && listed(e.userid); });
  if (tag == 1 || result == "9") TCommonObj::DelUsersFromEmp(FModel, users);
  if (FPage && CurrCompanyID == eid && CurrDeptID == dept) FPage->LoadDeptUsers(eid, dept);
  ConsolePrompter().Information(kSys, "删除用户信息成功！");
  accept();
}

}  // namespace corlane
