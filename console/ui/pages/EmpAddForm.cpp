/*
 * Collects a new user's details and a list of departments, and leaves checking and sending to its
 * core. The core calls back to read the form, to show a refusal, to report the new record and to
 * announce success. Departments move from the tree on the left to the list on the right, where
 * each item carries its department's id. After a success the fields are emptied for the next user,
 * so one form serves several additions until it is closed.
 */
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

#include "console/ui/core/ConsoleFolder.h"
#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/EmpAddSettings.h"
#include "console/ui/core/EmpListModel.h"
#include "console/ui/core/OrgTreeModel.h"
#include "console/ui/core/Prompter.h"
#include "console/ui/pages/NodeIcons.h"
#include "console/ui/pages/OrgPage.h"
#include "console/ui/pages/PageKit.h"

namespace corlane {

namespace {
constexpr const char* kSys = "系统提示";
// Items show a path, so the department's id and company id are stored beside the text under these
// roles.
constexpr int kBmRole = Qt::UserRole + 1;
constexpr int kEidRole = Qt::UserRole + 2;

QString U(const std::string& S) { return QString::fromStdString(S); }

QLineEdit* Edit(QWidget* Parent, const char* Name, int MaxLength) {
  auto* e = new QLineEdit(Parent);
  e->setObjectName(Name);
  e->setMaxLength(MaxLength);
  return e;
}

}  // namespace

TfrmEmpAdd::TfrmEmpAdd(TOrgModel& Model, TOrgPage* Page, int32_t CompanyId, const std::string& DeptId)
    : FModel(Model), FPage(Page), FCompanyId(CompanyId), FInitPassword(ReadInitPassword(ConsoleFolder())) {
  setObjectName("frmEmpAdd");
  // close() therefore destroys the form; a pointer kept to it is invalid afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromUtf8("添加用户"));
  CreateControls();
  FCore = new TEmpAddCore(this, FModel, FCompanyId,
                          {[this] { return Form(); }, [this](const std::string& t, TEmpAddField f) { Refuse(t, f); },
                           [this](TEmployee* e) {
                             // FPage is a QPointer, so it reads as null if the page goes away
                             // while this modeless form stays open. The user is appended only when
                             // the page's current company and department match the new record,
                             // since otherwise the list on show belongs to another department.
                             if (FPage && CurrCompanyID == FCompanyId && CurrDeptID == e->deptid) FPage->lv_empModel->Append(e);
                           },
                           [this] {
                             ConsolePrompter().Information(kSys, "添加人员信息成功");
                             Reset();
                           }});

  // The tree has to be filled before FindDepartment can look up the initial department below.
  vst_deptModel->MemBuildTree(FModel, FCompanyId);
  vst_dept->expand(vst_deptModel->index(0, 0));
  // A DeptId of blanks only trims to an empty string and selects nothing.
  const std::string dept = QString::fromStdString(DeptId).trimmed().toStdString();
  if (!dept.empty()) {
    const QModelIndex node = vst_deptModel->FindDepartment(FCompanyId, dept);
    if (node.isValid()) NodeAdd(node);
  }
}

TfrmEmpAdd::~TfrmEmpAdd() = default;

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
  // The star also matches an empty text, so the validator blocks non-digits but does not demand a
  // number.
  edt_mobile->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edt_mobile));

  vst_dept = new QTreeView(this);
  vst_dept->setObjectName("vst_dept");
  vst_dept->setHeaderHidden(true);
  // A double click adds the department, so it must not fold or unfold the node as well.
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
  // In a dialog an auto-default button takes over the Enter key while it has focus; with this off,
  // Enter stays with Button1.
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

  // Buttons and double clicks end in the same two methods, so both ways pass the same checks.
  connect(Button4, &QPushButton::clicked, this, [this] { NodeAdd(vst_dept->currentIndex()); });
  connect(vst_dept, &QTreeView::doubleClicked, this, [this](const QModelIndex& i) { NodeAdd(i); });
  connect(Button3, &QPushButton::clicked, this, [this] { NodeDel(tv_dept2->currentItem()); });
  connect(tv_dept2, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* i) { NodeDel(i); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { close(); });
}

void TfrmEmpAdd::NodeAdd(const QModelIndex& Node) {
  const TDepartment* d = vst_deptModel->Record(Node);
  // Only records with tag 2 can be chosen; a missing record or any other tag is ignored silently.
  if (!d || d->tag != 2) return;
  for (QModelIndex p = Node.parent(); p.isValid(); p = p.parent()) vst_dept->expand(p);
  vst_dept->setCurrentIndex(Node);
  vst_dept->scrollTo(Node);
  const std::string path = vst_deptModel->PathText(Node);
  // Duplicates are recognised by bm, not by the path shown. The bm alone is enough because the
  // tree holds a single company.
  for (int i = 0; i < tv_dept2->count(); ++i)
    if (tv_dept2->item(i)->data(kBmRole).toString().toStdString() == d->bm) {
      ConsolePrompter().Information("添加部门", "部门名称为：'" + path + "' 已经存在于选中部门列表中！");
      return;
    }
  // Passing the list as parent appends the item and makes the list its owner.
  auto* item = new QListWidgetItem(U(path), tv_dept2);
  item->setData(kBmRole, U(d->bm));
  item->setData(kEidRole, d->eid);
}

// Deleting an item also takes it out of its QListWidget. Deleting null does nothing, so a click
// with no item selected is harmless.
void TfrmEmpAdd::NodeDel(QListWidgetItem* Item) { delete Item; }

void TfrmEmpAdd::Refuse(const std::string& Text, TEmpAddField Field) {
  QLineEdit* edit = Field == efUserName   ? edt_username
                    : Field == efRealName ? edt_realname
                    : Field == efPassword ? edt_password
                                          : nullptr;
  // Focus is set before the message, so the cursor is already in the field at fault when the box
  // closes. For other Field values the focus stays where it was.
  if (edit) edit->setFocus();
  ConsolePrompter().Information(kSys, Text);
}

void TfrmEmpAdd::Button1Click() {
  // Passes on three fields only; the mobile number and the departments reach the core through
  // Form().
  FCore->Add(edt_username->text().toStdString(), edt_realname->text().toStdString(), edt_password->text().toStdString());
}

TEmpAddForm TfrmEmpAdd::Form() const {
  TEmpAddForm f{edt_realname->text().toStdString(), edt_mobile->text().toStdString(), edt_password->text().toStdString(), {}};
  // Departments are given in list order, by id; an empty list yields empty Depts and leaves the
  // judgement to the core.
  for (int i = 0; i < tv_dept2->count(); ++i) f.Depts.push_back(tv_dept2->item(i)->data(kBmRole).toString().toStdString());
  return f;
}

void TfrmEmpAdd::Reset() {
  edt_username->clear();
  edt_realname->clear();
  edt_mobile->clear();
  // The password goes back to the initial one rather than to blank, as when the form was opened.
  edt_password->setText(U(FInitPassword));
  edt_username->setFocus();
  // With the box ticked the next user starts with the same departments.
  if (!CheckBox1->isChecked()) tv_dept2->clear();
}

void TfrmEmpAdd::closeEvent(QCloseEvent* Event) {
  tv_dept2->clear();
  // An accepted close event lets WA_DeleteOnClose free the form.
  Event->accept();
}

}  // namespace corlane
