/*
 * Runs company rename, department add, edit and deletion, user deletion and user move from one
 * stacked dialog. A Show method picks the page and fills its state; the page's OK button checks
 * the input and sends through FCore or TDeptDelete, and the answer comes back in an On method or a
 * lambda. Success closes the dialog, except after an add, which leaves it open for the next name.
 * Add and edit share one page and the parent entry, whose sibling lists SetParentEntry refills
 * together. The move page sends nothing and only sets UserMoveMode.
 */
#include "console/ui/pages/BoxDialog.h"

#include <QComboBox>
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

#include "console/ui/core/CommonObj.h"
#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/EmpListModel.h"
#include "console/ui/core/OrgModel.h"
#include "console/ui/core/Prompter.h"
#include "console/ui/pages/DeptDelete.h"
#include "console/ui/pages/DeptInfoDialog.h"
#include "console/ui/pages/DialogRunner.h"
#include "console/ui/pages/OrgPage.h"
#include "console/ui/pages/PageKit.h"

namespace corlane {

namespace {
constexpr const char* kSys = "系统提示";

QString U(const std::string& S) { return QString::fromStdString(S); }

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

// FCore is built before CreatePages has made any widget. Its callbacks use widgets and the page,
// so none of them may run until the constructor is done.
Tfrmbox::Tfrmbox(TOrgModel& Model, TOrgPage* Page)
    : FModel(Model),
      FPage(Page),
      FCore(new TBoxCore(
          this, Model, Page,
          {[this](bool Ok, const std::string& Text, int32_t Eid) { OnCompany(Ok, Text, Eid); },
           [this](bool Ok, const std::string& Text, TDepartment* D, TDepartment* Parent) { OnDeptAdded(Ok, Text, D, Parent); },
           [this](bool Ok, const std::string& Text, TDepartment* D) { OnDeptEdited(Ok, Text, D); },
           [this](bool Ok, const std::string& Text, int32_t Eid, const std::string& Dept) {
             OnEmpsDeleted(Ok, Text, Eid, Dept);
           }})) {
  setObjectName("frmbox");
  CreatePages();
}

// The callbacks given to FCore capture this dialog and use its members, so the core has to go in
// this body, while those members still exist.
Tfrmbox::~Tfrmbox() {
  delete FCore;  // no answer after this
}

// Builds all five pages up front; the Show methods only fill and reveal them. Each page has its
// own cancel button wired straight to reject, so leaving that way sends no request.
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
  // RzRadioButton1 was checked before its toggled signal is connected below, so the list's first
  // state has to be set by hand to match it.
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
  // Adding the buttons to this box's layouts makes both of them children of place. Radio buttons
  // under one parent exclude each other, so checking one clears the other and fires the toggled
  // handler below.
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
  // setChecked does not emit clicked, so a choice preset by ShowDeptDel does not pass through
  // here; btn_DelDeptClick reads the buttons again for that reason.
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
    // 1 stands for cut and 2 for copy. The 0 written by ShowEmpMove stays when the dialog is
    // cancelled.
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
  // The floor is set before adjustSize, so a page that needs less than 360 pixels still opens at
  // that width, while a wider one grows to its own hint.
  setMinimumWidth(360);
  adjustSize();
}

void Tfrmbox::FocusName(QLineEdit* Edit) {
  Edit->setFocus();
  Edit->selectAll();
}

// ---- company ----

void Tfrmbox::ShowCompany(TDepartment* Company) {
  setWindowTitle(QString::fromUtf8("修改单位名称"));
  ShowPage(ts_company);
  FCompany = Company;
  // The id and name as they were on opening. The check compares the typed name with these, and the
  // request uses this id, whatever happens to the tree selection meanwhile.
  companyid = Company->eid;
  companycaption = Company->name;
  edt_name->setText(U(Company->name));
}

void Tfrmbox::btn_cpnameClick() {
  const std::string name = Trimmed(edt_name);
  // An empty name only puts the cursor back, a refused one is explained first, and only Send
  // reaches the core. The dialog is not closed here; OnCompany does that once the rename has
  // succeeded.
  const TNameCheck check = CheckCompanyName(FModel, companyid, companycaption, name);
  if (check.Verdict == TNameCheck::Refused) ConsolePrompter().Information(kSys, check.Text);
  if (check.Verdict == TNameCheck::Empty || check.Verdict == TNameCheck::Refused) FocusName(edt_name);
  if (check.Verdict == TNameCheck::Send) FCore->RenameCompany(companyid, name);
}

void Tfrmbox::OnCompany(bool Ok, const std::string& Text, int32_t Eid) {
  ConsolePrompter().Information(kSys, Text);
  if (!Ok) return;
  // The company's id as text is the key for the rebuilt tree, where a department passes DeptKey
  // instead. Without a page the rebuild is skipped and the dialog still closes.
  if (FPage) FPage->RebuildTree(std::to_string(Eid));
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
  // DeptList and cmb_dept are filled in the same pass, so an index in one is the same entry in the
  // other; BeforeEntry relies on that. The edited department is left out: it cannot be placed
  // before itself, and its own name must not count as a duplicate. With children A, B, C and B
  // being edited, both lists hold A, C.
  for (TDepartment* d : ChildEntries(FModel, Parent)) {
    if (d == FEdited) continue;
    DeptList.push_back(d);
    cmb_dept->addItem(U(d->name));
  }
  if (!DeptList.empty()) cmb_dept->setCurrentIndex(0);
}

void Tfrmbox::ShowDeptAdd(TDepartment* Parent) {
  setWindowTitle(QString::fromUtf8("添加部门"));
  ShowPage(ts_deptadd);
  // btn_okClick chooses by this number: 1 adds and 2 edits. ShowDeptDel sets 3, for which that
  // button's handler has no branch.
  deptactiion = 1;
  SetParentEntry(Parent);
}

void Tfrmbox::ShowDeptEdit(TDepartment* Dept) {
  setWindowTitle(QString::fromUtf8("修改部门"));
  ShowPage(ts_deptadd);
  deptactiion = 2;
  // Must be set before SetParentEntry runs below, which uses it to leave this department out of
  // the sibling lists.
  FEdited = Dept;
  editdeptid = Dept->bm;
  deptname = Dept->name;
  // An empty superbm, or one that finds no department, means the parent entry is the company
  // itself.
  TDepartment* parent = Dept->superbm.empty() ? nullptr : FModel.Department(Dept->eid, Dept->superbm);
  FOrigParent = parent ? parent : FModel.Company(Dept->eid);
  SetParentEntry(FOrigParent);
  edt_depart->setText(U(Dept->name));
  // This list still contains Dept, unlike DeptList, because its place among the siblings is needed
  // to find the one that follows it.
  const std::vector<TDepartment*> all = ChildEntries(FModel, FOrigParent);
  auto it = std::find(all.begin(), all.end(), Dept);
  if (it != all.end() && it + 1 != all.end()) {
    backdeptname = (*(it + 1))->name;
    // The follower's index is looked up in DeptList, as the two lists differ by the missing Dept.
    // With A, B, C and B edited, C is at 2 in all but at 1 in DeptList, so entry 1 is chosen and
    // the page opens showing the present place. For C itself there is no follower, and the "last"
    // button is checked instead.
    cmb_dept->setCurrentIndex(static_cast<int>(std::find(DeptList.begin(), DeptList.end(), *(it + 1)) - DeptList.begin()));
    RzRadioButton2->setChecked(true);
  } else {
    RzRadioButton1->setChecked(true);
  }
}

void Tfrmbox::btn_parentdeptClick() {
  if (!FParent) return;
  // The picker is given the current parent's company, the department to start from (an empty text
  // when the parent is the company) and the department being edited, which is null on an add.
  Tfrmdeptinfo picker(FModel, FParent->eid, FParent->tag == 2 ? FParent->bm : std::string(), FEdited, this);
  ConsoleDialogRunner().Run(picker);
  TDepartment* chosen = picker.Result();
  // SetParentEntry resets the sibling choice to the first entry, so it is skipped when the same
  // parent comes back; otherwise a place already chosen would be lost.
  if (chosen && chosen != FParent) SetParentEntry(chosen);
}

void Tfrmbox::btn_okClick() {
  const std::string name = Trimmed(edt_depart);
  std::vector<std::string> siblings;
  // The names come from the combo box, so they are the siblings under the parent chosen now,
  // without the edited department itself.
  for (int i = 0; i < cmb_dept->count(); ++i) siblings.push_back(cmb_dept->itemText(i).toStdString());
  const TNameCheck check = CheckDeptName(name, siblings, FParent ? FParent->name : std::string());
  if (check.Verdict != TNameCheck::Send) {
    if (check.Verdict == TNameCheck::Refused) ConsolePrompter().Information(kSys, check.Text);
    FocusName(edt_depart);
    return;
  }
  if (deptactiion == 1)
    DeptAdd(name);
  else if (deptactiion == 2)
    DeptEdit(name);
}

TDepartment* Tfrmbox::BeforeEntry() const {
  // Gives null both when "last" is chosen and when there are no siblings, since an empty combo box
  // has index -1. With A, C listed and index 1 chosen, the result is C.
  const int at = RzRadioButton2->isChecked() ? cmb_dept->currentIndex() : -1;
  return at >= 0 && at < static_cast<int>(DeptList.size()) ? DeptList[at] : nullptr;
}

void Tfrmbox::DeptAdd(const std::string& Name) {
  if (FParent) FCore->AddDept(*FParent, Name, BeforeEntry());
}

void Tfrmbox::OnDeptAdded(bool Ok, const std::string& Text, TDepartment* D, TDepartment* Parent) {
  if (!Ok) {
    ConsolePrompter().Information(kSys, Text);
    return;
  }
  // The parent can have been changed while the answer was on its way. Only if it is still the same
  // one are the lists read again, so that the new department counts in the next duplicate check
  // and can be chosen as a place.
  if (Parent == FParent) SetParentEntry(FParent);
  // D is used without a check, so a successful answer has to carry the new department.
  if (FPage) FPage->RebuildTree(DeptKey(*D));
  ConsolePrompter().Information(kSys, Text);
  // There is no accept here: the typed name is selected, ready to be overwritten by the next
  // department.
  FocusName(edt_depart);
}

void Tfrmbox::DeptEdit(const std::string& Name) {
  // EditDept returns false when there is nothing to send, and the dialog then closes at once.
  // Otherwise it stays open until OnDeptEdited brings the answer.
  if (!FEdited || !FParent) return;
  // Nothing changed: nothing to send.
  if (!FCore->EditDept(*FEdited, Name, *FParent, FOrigParent, DeptList, BeforeEntry())) accept();
}

void Tfrmbox::OnDeptEdited(bool Ok, const std::string& Text, TDepartment* D) {
  ConsolePrompter().Information(kSys, Text);
  if (!Ok) return;
  // The tree is rebuilt only after success, keyed by the edited department, and before the dialog
  // closes.
  if (FPage) FPage->RebuildTree(DeptKey(*D));
  accept();
}

void Tfrmbox::ShowEmpMove(const std::string& DeptName, const std::string& Users) {
  setWindowTitle(QString::fromUtf8("人员移动"));
  ShowPage(ts_empmove);
  // Cleared on opening, so a choice left from an earlier move cannot be taken for this one.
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
  // The first way hands sub-departments and users to the department above, which a top department
  // does not have. That button is therefore disabled and the whole-subtree one checked, so a
  // usable choice is always preset.
  rb_delonly->setEnabled(!top);
  (top ? rb_deptdelall : rb_delonly)->setChecked(true);
}

void Tfrmbox::btn_DelDeptClick() {
  deldepttag = rb_deptdelall->isChecked() ? dkSubtree : dkKeepChildren;
  // The department is taken from the tree at the moment of the click, not remembered from
  // ShowDeptDel, so its presence and tag are tested again.
  TDepartment* dept = FPage ? FPage->ClickedNode() : nullptr;
  if (!dept || dept->tag != 2) {
    ConsolePrompter().Information(kSys, "请选中要删除的部门！");
    return;
  }
  auto* helper = new TDeptDelete(FModel, FPage);
  // The helper is not a child of this dialog, so its answer may come after the dialog is gone. The
  // QPointer turns null then, and the callback leaves before touching anything.
  QPointer<Tfrmbox> self(this);
  TOrgPage* page = FPage;
  helper->Start(dept, deldepttag,
                [self, page](const std::string& Result, const std::string&, int32_t, const std::string&, int32_t) {
                  if (!self) return;
                  // Any other result shows one fixed text and keeps the dialog open, so the user
                  // can try again or cancel.
                  if (Result != "成功") {
                    ConsolePrompter().Information(kSys, "删除部门操作失败");
                    return;
                  }
                  // The user list is emptied as well, so it does not go on showing rows loaded
                  // before the deletion.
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
  // 1 deletes the users altogether, 0 takes them out of the current department only.
  const int32_t tag = rb_delAll->isChecked() ? 1 : 0;
  const QModelIndexList rows = FPage->lv_emp->selectionModel()->selectedRows();
  std::vector<int> order;
  for (const QModelIndex& i : rows) order.push_back(i.row());
  // selectedRows promises no row order, so the rows are sorted and then walked backwards, from the
  // bottom of the list to the top: a selection of 4, 1, 7 is handed over as 7, 4, 1.
  std::sort(order.begin(), order.end());
  std::vector<const TEmployee*> picked;
  for (auto it = order.rbegin(); it != order.rend(); ++it) picked.push_back(FPage->lv_empModel->Employee(*it));
  FCore->DeleteEmployees(picked, tag);
}

void Tfrmbox::OnEmpsDeleted(bool Ok, const std::string& Text, int32_t Eid, const std::string& Dept) {
  // The list is loaded again only if it still stands on the company and department the deletion
  // was for; if the user has moved on, the current list is left alone. The text is shown either
  // way, but only success closes the dialog.
  if (Ok && FPage && CurrCompanyID == Eid && CurrDeptID == Dept) FPage->LoadDeptUsers(Eid, Dept);
  ConsolePrompter().Information(kSys, Text);
  if (Ok) accept();
}

}  // namespace corlane
