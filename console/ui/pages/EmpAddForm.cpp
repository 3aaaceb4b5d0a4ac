#include "console/ui/pages/EmpAddForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTreeView>
#include <QVBoxLayout>

#include "base/DecimalId.h"
#include "base/Digest.h"
#include "base/TextUtils.h"
#include "console/ui/core/ConsoleFolder.h"
#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/EmpAddSettings.h"
#include "console/ui/core/EmpListModel.h"
#include "console/ui/core/OrgLoad.h"
#include "console/ui/core/OrgTreeModel.h"
#include "console/ui/core/Prompter.h"
#include "console/ui/core/RequestQueue.h"
#include "console/ui/pages/NodeIcons.h"
#include "console/ui/pages/OrgPage.h"
#include "console/ui/pages/PageKit.h"

namespace corlane {

namespace {
constexpr const char* kSys = "系统提示";
constexpr int kBmRole = Qt::UserRole + 1;
constexpr int kEidRole = Qt::UserRole + 2;

QString U(const std::string& S) { return QString::fromStdString(S); }

QLineEdit* Edit(QWidget* Parent, const char* Name, int MaxLength) {
  auto* e = new QLineEdit(Parent);
  e->setObjectName(Name);
  e->setMaxLength(MaxLength);
  return e;
}

bool IsUserId(const std::string& S) { return ParseDecimalId(S).value_or(0) > 0; }

std::vector<std::string> SplitIds(const std::string& List) {
  std::vector<std::string> out;
  size_t from = 0;
  while (!List.empty() && from <= List.size()) {
    const size_t comma = List.find(',', from);
    std::string id = List.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    if (!id.empty()) out.push_back(std::move(id));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return out;
}
}  // namespace

TfrmEmpAdd::TfrmEmpAdd(TOrgModel& Model, TOrgPage* Page, int32_t CompanyId, const std::string& DeptId)
    : FModel(Model),
      FPage(Page),
      FCompanyId(CompanyId),
      FInitPassword(ReadInitPassword(ConsoleFolder())),
      IMHttpTask(new TRequestQueue(this)) {
  setObjectName("frmEmpAdd");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromUtf8("添加用户"));
  CreateControls();
  IMHttpTask->Routes().Register(eaNameCheck, [this](TIMPacket* p, TIMPacket* r) { OnNameCheck(p, r); });
  IMHttpTask->Routes().Register(eaAdd, [this](TIMPacket* p, TIMPacket* r) { OnAdd(p, r); });

  vst_deptModel->MemBuildTree(FModel, FCompanyId);
  vst_dept->expand(vst_deptModel->index(0, 0));
  const std::string dept = QString::fromStdString(DeptId).trimmed().toStdString();
  if (!dept.empty()) {
    const QModelIndex node = vst_deptModel->FindDepartment(FCompanyId, dept);
    if (node.isValid()) NodeAdd(node);
  }
}

TfrmEmpAdd::~TfrmEmpAdd() { IMHttpTask->Clear(); }

void TfrmEmpAdd::CreateControls() {
  edt_username = Edit(this, "edt_username", 50);
  edt_password = Edit(this, "edt_password", 50);
  edt_password->setEchoMode(QLineEdit::Password);
  edt_password->setText(U(FInitPassword));
  lbl_initps = new QLabel(U("默认(" + FInitPassword + ")"), this);
  lbl_initps->setObjectName("lbl_initps");
  lbl_initps->setStyleSheet("color: blue");
  edt_realname = Edit(this, "edt_realname", 50);
  edt_mobile = Edit(this, "edt_mobile", 15);
  edt_mobile->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edt_mobile));

  vst_dept = new QTreeView(this);
  vst_dept->setObjectName("vst_dept");
  vst_dept->setHeaderHidden(true);
  vst_dept->setExpandsOnDoubleClick(false);
  vst_deptModel = new TOrgTreeModel(this);
  vst_dept->setModel(vst_deptModel);
  ShowNodeImages(vst_dept);
  tv_dept2 = new QListWidget(this);
  ShowNodeImages(tv_dept2, niDeptClosed);
  tv_dept2->setObjectName("tv_dept2");
  Button4 = Button(this, "添加 >>", "Button4");
  Button3 = Button(this, "<< 删除", "Button3");
  Button1 = Button(this, "添加(&A)", "Button1");
  Button1->setDefault(true);
  Button2 = Button(this, "关闭(&C)", "Button2");
  for (QPushButton* b : {Button4, Button3, Button1, Button2}) b->setAutoDefault(false);
  CheckBox1 = new QCheckBox(QString::fromUtf8("添加多笔记录，不清空选中部门信息"), this);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox1->setChecked(true);

  auto* fields = new QGridLayout;
  auto label = [this](const char* Text) { return new QLabel(QString::fromUtf8(Text), this); };
  fields->addWidget(label("登录名:"), 0, 0);
  fields->addWidget(edt_username, 0, 1);
  fields->addWidget(label("密码:"), 0, 2);
  fields->addWidget(edt_password, 0, 3);
  fields->addWidget(lbl_initps, 0, 4);
  fields->addWidget(label("姓名:"), 1, 0);
  fields->addWidget(edt_realname, 1, 1);
  fields->addWidget(label("手机号:"), 1, 2);
  fields->addWidget(edt_mobile, 1, 3);

  auto* left = new QVBoxLayout;
  left->addWidget(label("所有部门"));
  left->addWidget(vst_dept, 1);
  auto* middle = new QVBoxLayout;
  middle->addStretch(1);
  middle->addWidget(Button4);
  middle->addWidget(Button3);
  middle->addStretch(1);
  auto* right = new QVBoxLayout;
  right->addWidget(label("已选中部门:"));
  right->addWidget(tv_dept2, 1);
  auto* depts = new QHBoxLayout;
  depts->addLayout(left, 1);
  depts->addLayout(middle);
  depts->addLayout(right, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(CheckBox1);
  buttons->addStretch(1);
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);

  auto* root = new QVBoxLayout(this);
  root->addLayout(fields);
  root->addLayout(depts, 1);
  root->addWidget(label("（可以通过双击对部门添加和删除）"));
  root->addLayout(buttons);
  resize(640, 460);

  connect(Button4, &QPushButton::clicked, this, [this] { NodeAdd(vst_dept->currentIndex()); });
  connect(vst_dept, &QTreeView::doubleClicked, this, [this](const QModelIndex& i) { NodeAdd(i); });
  connect(Button3, &QPushButton::clicked, this, [this] { NodeDel(tv_dept2->currentItem()); });
  connect(tv_dept2, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* i) { NodeDel(i); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { close(); });
}

void TfrmEmpAdd::NodeAdd(const QModelIndex& Node) {
  const TDepartment* d = vst_deptModel->Record(Node);
  if (!d || d->tag != 2) return;
  for (QModelIndex p = Node.parent(); p.isValid(); p = p.parent()) vst_dept->expand(p);
  vst_dept->setCurrentIndex(Node);
  vst_dept->scrollTo(Node);
  const std::string path = vst_deptModel->PathText(Node);
  for (int i = 0; i < tv_dept2->count(); ++i)
    if (tv_dept2->item(i)->data(kBmRole).toString().toStdString() == d->bm) {
      ConsolePrompter().Information("添加部门", "部门名称为：'" + path + "' 已经存在于选中部门列表中！");
      return;
    }
  auto* item = new QListWidgetItem(U(path), tv_dept2);
  item->setData(kBmRole, U(d->bm));
  item->setData(kEidRole, d->eid);
}

void TfrmEmpAdd::NodeDel(QListWidgetItem* Item) { delete Item; }

void TfrmEmpAdd::Refuse(QLineEdit* Edit, const std::string& Text) {
  Edit->setFocus();
  ConsolePrompter().Information(kSys, Text);
}

void TfrmEmpAdd::Button1Click() {
  const std::string username = Trimmed(edt_username);
  if (username.empty()) return Refuse(edt_username, "登录名不能为空！");
  if (Trimmed(edt_realname).empty()) return Refuse(edt_realname, "姓名不能为空！");
  if (Trimmed(edt_password).empty()) return Refuse(edt_password, "密码不能为空！");
  IMHttpTask->Send("EmpUserNameCheck", {{"username", username}, {"eid", std::to_string(FCompanyId)}}, eaNameCheck);
}

void TfrmEmpAdd::OnNameCheck(TIMPacket* Packet, TIMPacket* Request) {
  const std::string username = JsonText(Request->Heads(), "username");
  const TJson& result = Packet->Heads().contains("result") ? Packet->Heads()["result"] : TJson();
  const std::string text = result.is_string() ? LowerCase(result.get<std::string>()) : std::string();
  const bool taken = result.is_boolean() ? result.get<bool>() : text == "true";
  const bool free = result.is_boolean() ? !result.get<bool>() : text == "false";
  if (taken) {
    ConsolePrompter().Information(kSys, "登录名:'" + username + "' 已经存在，系统不允许相同的用户存在！");
    edt_username->setFocus();
    return;
  }
  if (!free) {  // a refusal (another company's data, a failed query)
    ConsolePrompter().Information(kSys, "添加人员信息失败！");
    return;
  }
  std::string depts;
  for (int i = 0; i < tv_dept2->count(); ++i) {
    const std::string bm = tv_dept2->item(i)->data(kBmRole).toString().toStdString();
    if (bm.empty()) continue;
    if (!depts.empty()) depts += ',';
    depts += bm;
  }
  if (depts.empty()) {
    ConsolePrompter().Information(kSys, "请为人员指定所属部门！");
    return;
  }
  const std::string realname = edt_realname->text().toStdString(), mobile = edt_mobile->text().toStdString();
  const std::string password = Trimmed(edt_password);
  IMHttpTask->Send("EmployeeAdd",
                   {{"username", username},
                    {"password", MD5String(password)},
                    {"eid", std::to_string(FCompanyId)},
                    {"dept", depts},
                    {"realname", realname},
                    {"mobile", mobile},
                    {"ps", MimeBase64(password)},
                    {"workcode", ""},
                    {"sex", ""},
                    {"birthday", ""},
                    {"duty", ""},
                    {"email", ""},
                    {"telphone", ""},
                    {"fax", ""}},
                   eaAdd, {{"username", username}, {"realname", realname}, {"mobile", mobile}});
}

void TfrmEmpAdd::OnAdd(TIMPacket* Packet, TIMPacket* Request) {
  const std::string result = JsonText(Packet->Heads(), "result");
  if (!IsUserId(result)) {
    ConsolePrompter().Information(
        kSys, result.find("重复") != std::string::npos ? "添加人员信息失败，登录名已经存在，不允许重复！" : "添加人员信息失败！");
    return;
  }
  const int32_t id = static_cast<int32_t>(std::stol(result));
  const TJson& s = Request->Heads()["Request-Session"];
  TUserItem user{id, JsonText(s, "username"), JsonText(s, "realname")};
  AddCompanyUser(FModel, FCompanyId, user);
  // The departments the server filed the user in (the list may have changed since).
  for (const std::string& dept : SplitIds(JsonText(Request->Heads(), "dept"))) {
    TEmployee* e = AddDeptEmployee(FModel, FCompanyId, dept, {id, 0, user.um, user.rm});
    if (!e) continue;
    e->mobile = JsonText(s, "mobile");
    if (FPage && CurrCompanyID == FCompanyId && CurrDeptID == dept) FPage->lv_empModel->Append(e);
  }
  ConsolePrompter().Information(kSys, "添加人员信息成功");
  Reset();
}

void TfrmEmpAdd::Reset() {
  edt_username->clear();
  edt_realname->clear();
  edt_mobile->clear();
  edt_password->setText(U(FInitPassword));
  edt_username->setFocus();
  if (!CheckBox1->isChecked()) tv_dept2->clear();
}

void TfrmEmpAdd::closeEvent(QCloseEvent* Event) {
  tv_dept2->clear();
  Event->accept();
}

}  // namespace corlane
