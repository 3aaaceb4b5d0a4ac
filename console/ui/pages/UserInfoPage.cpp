/*
 * Shows one employee's record for editing, together with the departments the user belongs to.
 * ShowUser fills the fields, rebuilds the department tree and asks FCore for the memberships;
 * edits go back through FCore, and its callbacks update the page, the user list and the messages.
 * FShowing marks changes made by the code itself, so that they neither count as edits nor send
 * anything, and FDirty tells whether there is something to save. Department answers are matched
 * against CurrUserID, because another user may be on show when they arrive.
 */
#include "console/ui/pages/UserInfoPage.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTreeView>
#include <QVBoxLayout>

#include "base/TextUtils.h"
#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/ConsoleText.h"
#include "console/ui/core/EmpListModel.h"
#include "console/ui/core/OrgModel.h"
#include "console/ui/core/OrgTreeModel.h"
#include "console/ui/core/Prompter.h"
#include "console/ui/core/UserPageValues.h"
#include "console/ui/pages/NodeIcons.h"
#include "console/ui/pages/PageKit.h"

namespace corlane {

namespace {
constexpr const char* kSys = "系统提示";

QLineEdit* Edit(QWidget* Parent, int MaxLength, const char* Name) {
  auto* e = new QLineEdit(Parent);
  e->setMaxLength(MaxLength);
  e->setObjectName(Name);
  return e;
}
}  // namespace

// FCore is built before the body creates the widgets its callbacks use, so those callbacks must
// not run during its construction. Task is dereferenced here and must not be nil.
TUserInfoPage::TUserInfoPage(TOrgModel& Model, TRequestQueue* Task, TStateDispatcher& Dispatcher, QWidget* AParent)
    : QWidget(AParent),
      FModel(Model),
      FCore(std::make_unique<TUserInfoCore>(
          Model, *Task, Dispatcher,
          TUserInfoCore::TEvents{
              [this](const std::optional<std::vector<std::string>>& Depts) { OnUserDepts(Depts); },
              [this](int32_t UserId, const std::string& Bm, const std::string& Path) { OnDeptAdded(UserId, Bm, Path); },
              [this](int32_t UserId, const std::string& Bm) { OnDeptRemoved(UserId, Bm); }, [this] { SendEmployeeEdit(); },
              [this](TEmployee* Emp, const std::string& Text) { OnSaved(Emp, Text); },
              [this](TEmployee* Emp) { OnPowerSaved(Emp); },
              [this](TUserRefusal What, const std::string& Text, TEmployee* Emp) { OnRefused(What, Text, Emp); }})) {
  setObjectName("ts_user");
  lbl_username = new QLabel(this);
  edt_username = Edit(this, 50, "edt_username");
  edt_realname = Edit(this, 50, "edt_realname");
  edt_duty = Edit(this, 50, "edt_duty");
  cb_powerid = new QComboBox(this);
  cb_powerid->setValidator(new QRegularExpressionValidator(QRegularExpression("[-0-9]*"), this));
  edt_mobile = Edit(this, 15, "edt_mobile");
  edt_mobile->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), this));
  edt_telphone = Edit(this, 20, "edt_telphone");
  edt_fax = Edit(this, 20, "edt_fax");
  auto* phone = new QRegularExpressionValidator(QRegularExpression("[-0-9]*"), this);
  edt_telphone->setValidator(phone);
  edt_fax->setValidator(phone);
  cb_sex = new QComboBox(this);
  for (const char* s : {"保密", "男", "女"}) cb_sex->addItem(QString::fromUtf8(s));
  edt_mail = Edit(this, 50, "edt_mail");
  btn_more = new QPushButton(QString::fromUtf8("更多↓"), this);
  btn_save = new QPushButton(QString::fromUtf8("应用(&A)"), this);

  grp_dept = new QGroupBox(QString::fromUtf8("用户所属部门"), this);
  vst_dept1 = new QTreeView(grp_dept);
  vst_dept1->setHeaderHidden(true);
  vst_dept1Model = new TOrgTreeModel(this);
  vst_dept1->setModel(vst_dept1Model);
  ShowNodeImages(vst_dept1);
  btn_add = new QPushButton(QString::fromUtf8("添加>>"), grp_dept);
  btn_del = new QPushButton(QString::fromUtf8("<< 删除"), grp_dept);
  tv_dept2 = new QListWidget(grp_dept);
  ShowNodeImages(tv_dept2, niDeptClosed);
  auto* dl = new QHBoxLayout(grp_dept);
  auto* left = new QVBoxLayout();
  left->addWidget(new QLabel(QString::fromUtf8("所有部门："), grp_dept));
  left->addWidget(vst_dept1);
  auto* mid = new QVBoxLayout();
  mid->addStretch();
  mid->addWidget(btn_add);
  mid->addWidget(btn_del);
  mid->addStretch();
  auto* right = new QVBoxLayout();
  right->addWidget(new QLabel(QString::fromUtf8("已选中部门："), grp_dept));
  right->addWidget(tv_dept2);
  dl->addLayout(left, 3);
  dl->addLayout(mid);
  dl->addLayout(right, 3);
  // Hidden to begin with, in step with the down arrow on btn_more, whose caption btn_moreClick
  // reads as the state.
  grp_dept->setVisible(false);

  auto* form = new QFormLayout();
  form->addRow(QString::fromUtf8("登录名:"), edt_username);
  form->addRow(QString::fromUtf8("姓名:"), edt_realname);
  form->addRow(QString::fromUtf8("职务:"), edt_duty);
  form->addRow(QString::fromUtf8("权值:"), cb_powerid);
  form->addRow(QString::fromUtf8("手机号:"), edt_mobile);
  form->addRow(QString::fromUtf8("座机:"), edt_telphone);
  form->addRow(QString::fromUtf8("传真:"), edt_fax);
  form->addRow(QString::fromUtf8("性别:"), cb_sex);
  form->addRow(QString::fromUtf8("Mail:"), edt_mail);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  buttons->addWidget(btn_more);
  buttons->addWidget(btn_save);
  auto* root = new QVBoxLayout(this);
  root->addWidget(lbl_username);
  root->addLayout(form);
  root->addLayout(buttons);
  root->addWidget(grp_dept, 1);
  root->addStretch();

  for (QLineEdit* e : {edt_username, edt_realname, edt_duty, edt_mobile, edt_telphone, edt_fax, edt_mail})
    connect(e, &QLineEdit::textChanged, this, [this] {
      // textChanged also fires for setText and clear; without this test, merely showing a user
      // would mark the page as edited.
      if (!FShowing) FDirty = 1;
    });
  connect(cb_sex, &QComboBox::currentIndexChanged, this, [this] {
    if (!FShowing) FDirty = 1;
  });
  // A new weight goes to the core at once and does not wait for the save button, so FDirty is not
  // touched here.
  connect(cb_powerid, &QComboBox::currentIndexChanged, this, [this] {
    if (!FShowing) PowerChanged();
  });
  connect(btn_save, &QPushButton::clicked, this, [this] { btn_saveClick(); });
  connect(btn_more, &QPushButton::clicked, this, [this] { btn_moreClick(); });
  connect(btn_add, &QPushButton::clicked, this, [this] { btn_addClick(); });
  connect(btn_del, &QPushButton::clicked, this, [this] { btn_delClick(); });
  connect(vst_dept1, &QTreeView::doubleClicked, this, [this] { btn_addClick(); });
  connect(tv_dept2, &QListWidget::itemDoubleClicked, this, [this] { btn_delClick(); });
}

void TUserInfoPage::SetUserList(QTreeView* List, TEmpListModel* Rows) {
  FList = List;
  FRows = Rows;
}

// Turns the selected row into the model's own record by looking up company, department and user id
// together; a user in two departments has a record for each. Nil when no list is set, nothing is
// selected or the record has left EmpHash, so callers test the result.
TEmployee* TUserInfoPage::SelectedRecord() const {
  if (!FList || !FRows || !FList->selectionModel() || !FList->selectionModel()->hasSelection()) return nullptr;
  const QModelIndex cur = FList->currentIndex();
  // The selection can exist without a current index; the first selected row is then used.
  TEmployee* row = FRows->Employee(cur.isValid() ? cur.row() : FList->selectionModel()->selectedRows().value(0).row());
  if (!row) return nullptr;
  auto it = FModel.EmpHash.find(EmpKey(row->companyid, row->deptid, row->userid));
  return it == FModel.EmpHash.end() ? nullptr : it->second;
}

void TUserInfoPage::EnableUserPage(bool Flag) {
  btn_more->setEnabled(Flag);
  btn_save->setEnabled(Flag);
}

// Changes only the background: the Base colour is taken from the page's Base or Button colour. The
// fields keep accepting input either way.
void TUserInfoPage::SetUserPageEditable(bool Flag) {
  const QPalette::ColorRole role = Flag ? QPalette::Base : QPalette::Button;
  for (QWidget* w : std::initializer_list<QWidget*>{edt_username, edt_realname, edt_duty, cb_powerid, edt_mobile, edt_telphone,
                                                    edt_fax, edt_mail, cb_sex, tv_dept2}) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, palette().color(role));
    w->setPalette(p);
  }
}

void TUserInfoPage::ClearUserPage() {
  FShowing = true;
  for (QLineEdit* e : {edt_username, edt_realname, edt_duty, edt_mobile, edt_telphone, edt_fax, edt_mail}) e->clear();
  lbl_username->clear();
  // findText gives -1 if the list has no "0", which leaves the combo without a choice.
  cb_powerid->setCurrentIndex(cb_powerid->findText("0"));
  cb_sex->setCurrentIndex(0);
  tv_dept2->clear();
  FShowing = false;
  emit UserCleared();
}

void TUserInfoPage::ShowUser(TEmployee& Emp) {
  // Held until the fields are filled; otherwise the combo change below would reach PowerChanged
  // and send a weight nobody chose.
  FShowing = true;
  edt_username->setText(Q(Emp.username));
  edt_realname->setText(Q(Emp.realname));
  edt_duty->setText(Q(Emp.duty));
  edt_mobile->setText(Q(Emp.mobile));
  edt_telphone->setText(Q(Emp.telphone));
  edt_fax->setText(Q(Emp.fax));
  edt_mail->setText(Q(Emp.mail));
  cb_powerid->setCurrentIndex(cb_powerid->findText(QString::number(Emp.powerid)));
  cb_sex->setCurrentIndex(cb_sex->findText(Q(Emp.sex)));
  FDirty = 0;
  lbl_username->setText(Q(Emp.username + "(" + Emp.realname + ")"));
  // Set before AskDepts, since OnDeptAdded and OnDeptRemoved compare their user id with it.
  CurrUserID = Emp.userid;
  CurrDeptID = Emp.deptid;
  CurrUserLoginName = Emp.username;
  FShowing = false;
  vst_dept1Model->Clear();
  EnableUserPage(true);
  SetUserPageEditable(true);
  // The tree has to be rebuilt for the user's company before AskDepts: OnUserDepts finds the
  // departments, and the path texts it shows, in this tree.
  vst_dept1Model->MemBuildTree(FModel, Emp.companyid);
  emit UserShown(&Emp);
  FCore->AskDepts(Emp);
}

void TUserInfoPage::OnUserDepts(const std::optional<std::vector<std::string>>& Depts) {
  emit UserDeptsAnswered();
  // No value leaves the list as it was, whereas an empty vector goes on and clears it. The signal
  // above is sent in both cases.
  if (!Depts) return;
  tv_dept2->clear();
  const QModelIndex first = vst_dept1Model->index(0, 0);
  if (!first.isValid()) return;
  // The first root node supplies the company id under which the departments are searched.
  TDepartment* company = vst_dept1Model->Record(first);
  if (!company) return;
  for (const std::string& id : *Depts) {
    const QModelIndex node = vst_dept1Model->FindDepartment(company->eid, id);
    // Departments not in the tree are left out: for ids 12 and 99 with only 12 in the tree, one
    // row appears.
    if (!node.isValid()) continue;
    vst_dept1->expand(node.parent());
    // Each department found becomes current in turn, so the tree ends up scrolled to the last one.
    vst_dept1->setCurrentIndex(node);
    vst_dept1->scrollTo(node);
    auto* item = new QListWidgetItem(Q(vst_dept1Model->PathText(node)), tv_dept2);
    item->setData(Qt::UserRole, Q(id));
  }
}

void TUserInfoPage::btn_moreClick() {
  if (!FRows || FRows->rowCount() == 0 || !SelectedRecord()) return;
  // The caption is the state of the group box, so this text must match the one set below character
  // for character.
  if (btn_more->text() == QString::fromUtf8("更多↑")) {
    grp_dept->setVisible(false);
    btn_more->setText(QString::fromUtf8("更多↓"));
    return;
  }
  grp_dept->setVisible(true);
  btn_more->setText(QString::fromUtf8("更多↑"));
  if (vst_dept1Model->rowCount() == 0) vst_dept1Model->MemBuildTree(FModel, SelectedRecord()->companyid);
}

void TUserInfoPage::btn_addClick() {
  const QModelIndex node = vst_dept1->currentIndex();
  TDepartment* d = vst_dept1Model->Record(node);
  // Only records with tag 2 can be added. The loop below compares ids, not path texts, to refuse a
  // department already listed.
  if (!d || d->tag != 2) return;
  for (int i = 0; i < tv_dept2->count(); ++i)
    if (S(tv_dept2->item(i)->data(Qt::UserRole).toString()) == d->bm) return;
  // No row is added yet; OnDeptAdded does that with the same path text.
  FCore->AddDept(d->bm, S(cb_powerid->currentText()), vst_dept1Model->PathText(node));
}

void TUserInfoPage::OnDeptAdded(int32_t UserId, const std::string& Bm, const std::string& Path) {
  // If the request was made for user 7 and user 8 is now on show, the answer adds nothing, or 8
  // would appear to belong to 7's department.
  if (UserId != CurrUserID) return;  // the membership shows once the server took it
  auto* item = new QListWidgetItem(Q(Path), tv_dept2);
  item->setData(Qt::UserRole, Q(Bm));
}

void TUserInfoPage::btn_delClick() {
  QListWidgetItem* item = tv_dept2->currentItem();
  if (!item) return;
  const std::string bm = S(item->data(Qt::UserRole).toString());
  // The row stays until OnDeptRemoved comes, so a refused removal leaves the list unchanged.
  FCore->RemoveDept(bm);
}

void TUserInfoPage::OnDeptRemoved(int32_t UserId, const std::string& Bm) {
  if (UserId != CurrUserID) return;
  for (int i = 0; i < tv_dept2->count(); ++i)
    if (S(tv_dept2->item(i)->data(Qt::UserRole).toString()) == Bm) {
      // takeItem hands the item over to the caller, so it is deleted here. The loop ends at once
      // because the rows have shifted.
      delete tv_dept2->takeItem(i);
      break;
    }
}

// First of two steps: Save passes the values to the core, which calls back to SendEmployeeEdit for
// the edit itself. Nothing happens while FDirty is 0.
void TUserInfoPage::btn_saveClick() {
  TEmployee* rec = SelectedRecord();
  if (!rec || FDirty < 1) return;
  FCore->Save(*rec, PageValues());
}

void TUserInfoPage::SendEmployeeEdit() {
  // Record and fields are read afresh at this moment, not kept from btn_saveClick; without a
  // selected record nothing is sent.
  if (TEmployee* rec = SelectedRecord()) FCore->Edit(*rec, PageValues());
}

void TUserInfoPage::OnSaved(TEmployee* Emp, const std::string& Text) {
  if (Emp) {
    if (FRows && FRows->RowOf(Emp) >= 0) FRows->RowChanged(FRows->RowOf(Emp));
    // FDirty is cleared only if the saved record is still selected; otherwise it belongs to the
    // edits of another user. A nil Emp brings just the message.
    if (SelectedRecord() == Emp) {
      CurrUserLoginName = Emp->username;
      FDirty = 0;
    }
  }
  ConsolePrompter().Information(kSys, Text);
}

// The message comes first, then the focus moves to the field to be corrected.
void TUserInfoPage::OnRefused(TUserRefusal What, const std::string& Text, TEmployee* Emp) {
  ConsolePrompter().Information(What == TUserRefusal::AddDept ? "部门添加提示" : kSys, Text);
  switch (What) {
    case TUserRefusal::UserName:
    case TUserRefusal::NameTaken:
      edt_username->setFocus();
      break;
    case TUserRefusal::RealName:
      edt_realname->setFocus();
      break;
    case TUserRefusal::Power:
      // The combo shows the weight the server kept.
      if (Emp && SelectedRecord() == Emp) {
        // Putting the old weight back changes the combo, which would send it as a new choice
        // without this guard. If 20 was refused and the record holds 10, the combo returns to 10
        // and SetPower is not called again.
        FShowing = true;
        cb_powerid->setCurrentIndex(cb_powerid->findText(QString::number(Emp->powerid)));
        FShowing = false;
      }
      break;
    default:
      break;
  }
}

// Login and full name are trimmed, the other texts are taken as typed.
TUserPageValues TUserInfoPage::PageValues() const {
  TUserPageValues v;
  v.username = Trimmed(edt_username);
  v.realname = Trimmed(edt_realname);
  v.duty = S(edt_duty->text());
  v.mobile = S(edt_mobile->text());
  v.telphone = S(edt_telphone->text());
  v.fax = S(edt_fax->text());
  v.mail = S(edt_mail->text());
  v.sex = S(cb_sex->currentText());
  // Text that is no number gives 0: " 15 " becomes 15, while "" or "-" becomes 0.
  v.powerid = cb_powerid->currentText().trimmed().toInt();
  return v;
}

void TUserInfoPage::PowerChanged() {
  if (TEmployee* rec = SelectedRecord()) FCore->SetPower(*rec, S(cb_powerid->currentText()), PageValues());
}

// One user can have several records, one per department, so every record with the same user id is
// refreshed, not just Emp. If user 7 stands in rows 3 and 11, both are redrawn; records not in the
// list are skipped. Emp must not be nil.
void TUserInfoPage::OnPowerSaved(TEmployee* Emp) {
  if (!FRows) return;
  for (TEmployee* other : FModel.EmpList)
    if (other->userid == Emp->userid && FRows->RowOf(other) >= 0) FRows->RowChanged(FRows->RowOf(other));
}

}  // namespace corlane
