// The add-employee form against `server manager`: a user added to two departments (one
// employee row, two deptemp rows, the user in the directory and the company's users, the
// password pushed to the mail plugin), the opening company kept, the checks before any
// request, a taken login name, the initial password from zvserver.ini.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeView>
#include <QtTest>
#include <fstream>

#include "ConsoleUiFixture.h"
#include "DbQuery.h"
#include "base/Digest.h"
#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/EmpListModel.h"
#include "console/ui/core/OrgTreeModel.h"
#include "console/ui/pages/EmpAddForm.h"
#include "console/ui/pages/MainWindow.h"
#include "console/ui/pages/OrgPage.h"

using namespace corlane;

namespace {
/// The add form the last "添加用户" opened.
TfrmEmpAdd* OpenForm(TConsoleUiFixture& F, const std::string& Key) {
  // The action works on the tree's current node, so the node is set before the trigger. The form
  // opens without a parent widget, so it is looked for among the top-level widgets; null means
  // that the trigger opened none, which callers must check before use.
  TOrgPage& page = *F.Main()->ts_userinfor;
  page.vst->setCurrentIndex(page.vstModel->GetNodeByKey(Key));
  F.Main()->box_useradd->trigger();
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* form = qobject_cast<TfrmEmpAdd*>(w); form && form->isVisible()) return form;
  return nullptr;
}

void Fill(TfrmEmpAdd& Form, const char* User, const char* Real, const char* Mobile) {
  Form.edt_username->setText(QString::fromUtf8(User));
  Form.edt_realname->setText(QString::fromUtf8(Real));
  Form.edt_mobile->setText(QString::fromUtf8(Mobile));
}

std::string Chosen(const TfrmEmpAdd& Form) {
  std::string out;
  for (int i = 0; i < Form.tv_dept2->count(); ++i) out += (i ? "," : "") + Form.tv_dept2->item(i)->text().toStdString();
  return out;
}

// Messages keeps the earlier prompts, so a second success with the same text can be told from the
// first just by the number of exact matches.
size_t Count(const TTestPrompter& P, const std::string& Text) {
  return static_cast<size_t>(std::count_if(P.Messages.begin(), P.Messages.end(), [&](const auto& m) { return m.Text == Text; }));
}
}  // namespace

class EmpAddTest : public QObject {
  Q_OBJECT

 private slots:
  void AddsToTwoDepartments() {
    TConsoleUiFixture f("ui_emp_add", ThreeCompanies());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain());
    TOrgPage& page = *f.Main()->ts_userinfor;
    TOrgModel& m = f.Main()->Model();
    QVERIFY(f.Main()->box_useradd->isEnabled());
    ShowDept(page, "1_15", 2);
    TfrmEmpAdd* form = OpenForm(f, "1_15");
    QVERIFY(form);
    // Becomes null once the form is destroyed, which lets the end of the test tell a deleted form
    // from a hidden one.
    QPointer<TfrmEmpAdd> alive(form);
    QCOMPARE(form->windowTitle(), QString("添加用户"));
    QVERIFY(!form->parentWidget());
    QVERIFY(!form->isModal());
    QCOMPARE(form->edt_password->text(), QString("pond_480273"));
    QCOMPARE(form->edt_password->echoMode(), QLineEdit::Password);
    QCOMPARE(form->lbl_initps->text(), QString("默认(pond_480273)"));
    QCOMPARE(Chosen(*form), std::string("研发部"));
    // Only company 1 in the picker; a department twice is refused, the company node ignored.
    QCOMPARE(form->vst_deptModel->rowCount(), 1);
    form->NodeAdd(form->vst_deptModel->FindDepartment(1, "15"));
    QVERIFY(f.Prompts.Shown("部门名称为：'研发部' 已经存在于选中部门列表中！"));
    form->NodeAdd(form->vst_deptModel->index(0, 0));
    // The button adds the picker's current node. The list checked after it also proves that the
    // duplicate and the company node left no entry: 15 came from the opening node, 16 from this
    // click.
    form->vst_dept->setCurrentIndex(form->vst_deptModel->FindDepartment(1, "16"));
    form->Button4->click();
    QCOMPARE(Chosen(*form), std::string("研发部,研发部->测试组"));

    // The checks, each before any request.
    const size_t sent = f.Sent.size();
    // Each row leaves one field blank and fills the other two, so the expected message can come
    // from that field alone. Blanks made of spaces must count as empty.
    const struct {
      const char *User, *Real, *Password, *Message;
    } refused[] = {{"  ", "甲", "x", "登录名不能为空！"}, {"u", " ", "x", "姓名不能为空！"}, {"u", "甲", "  ", "密码不能为空！"}};
    for (const auto& r : refused) {
      Fill(*form, r.User, r.Real, "");
      form->edt_password->setText(r.Password);
      form->Button1->click();
      QVERIFY2(f.Prompts.Shown(r.Message), r.Message);
    }
    QCOMPARE(f.Sent.size(), sent);

    // The main window turns to company 2 meanwhile: the form stays with company 1.
    ShowDept(page, "2_21", 1);
    ShowDept(page, "1_15", 2);
    // Just the two globals move; the list still holds the two rows of 1_15. A row added by mistake
    // for the new user would make three, and a form that read the globals would write company 2.
    CurrCompanyID = 2;
    CurrDeptID = "21";
    // The spaces around the login name and the password must be cut off on the way: the query
    // below finds the bare name, and the stored password equals the MD5 of the bare text.
    Fill(*form, "  newbie ", "新人", "13900000009");
    form->edt_password->setText(" pond_480273 ");
    form->Button1->click();
    QVERIFY(WaitEvents([&] { return f.Prompts.Shown("添加人员信息成功"); }));
    const std::string id = f.Query("SELECT userid FROM employee WHERE username = 'newbie'");
    QVERIFY(!id.empty() && id.find('|') == std::string::npos);
    QCOMPARE(f.Query("SELECT CONCAT(realname, ',', mobile, ',', password) FROM employee WHERE userid = " + id),
             std::string("新人,13900000009,") + MD5String("pond_480273"));
    QCOMPARE(f.Query("SELECT GROUP_CONCAT(CONCAT(companyid, ':', deptid) ORDER BY deptid) FROM deptemp WHERE userid = " + id),
             std::string("1:15,1:16"));
    const int32_t uid = std::stoi(id);
    // One new user gives one entry by user, one by company and user, and two by company,
    // department and user.
    QVERIFY(m.UserHash.count(id));
    QVERIFY(m.CompanyUserHash.count(CompanyUserKey(1, uid)));
    QCOMPARE(m.CompanyUserHash.at(CompanyUserKey(1, uid))->username, std::string("newbie"));
    QVERIFY(m.EmpHash.count(EmpKey(1, "15", uid)) && m.EmpHash.count(EmpKey(1, "16", uid)));
    QCOMPARE(m.EmpHash.at(EmpKey(1, "16", uid))->mobile, std::string("13900000009"));
    // The list showed company 2 when the answer came: no row there.
    QCOMPARE(page.lv_empModel->rowCount(), 2);
    QVERIFY(WaitEvents([&] { return f.MailCalls().find("pond_480273") != std::string::npos; }));
    QVERIFY(f.MailCalls().find("newbie") != std::string::npos);
    // The reset keeps the departments (CheckBox1 checked).
    QCOMPARE(form->edt_username->text(), QString());
    QCOMPARE(form->edt_password->text(), QString("pond_480273"));
    QCOMPARE(Chosen(*form), std::string("研发部,研发部->测试组"));

    // The shown department gets the row; the taken name is refused.
    CurrCompanyID = 1;
    CurrDeptID = "15";
    // The password isn't typed again, as the reset after the last success put the initial one
    // back.
    Fill(*form, "second", "二号", "");
    form->Button1->click();
    QVERIFY(WaitEvents([&] { return Count(f.Prompts, "添加人员信息成功") == 2; }));
    QCOMPARE(page.lv_empModel->rowCount(), 3);
    QCOMPARE(page.lv_empModel->Employee(2)->username, std::string("second"));
    Fill(*form, "newbie", "又一个", "");
    form->Button1->click();
    QVERIFY(WaitEvents([&] { return f.Prompts.Shown("登录名:'newbie' 已经存在，系统不允许相同的用户存在！"); }));
    QCOMPARE(f.Query("SELECT COUNT(*) FROM employee WHERE username = 'newbie'"), std::string("1"));
    // Without CheckBox1 the reset empties the chosen list; then no department is refused.
    form->CheckBox1->setChecked(false);
    // The old departments are still chosen for this user; the list empties after the success, so
    // the next add is the one without a department.
    Fill(*form, "third", "三号", "");
    form->Button1->click();
    QVERIFY(WaitEvents([&] { return Count(f.Prompts, "添加人员信息成功") == 3; }));
    QCOMPARE(form->tv_dept2->count(), 0);
    Fill(*form, "fourth", "四号", "");
    form->Button1->click();
    QVERIFY(WaitEvents([&] { return f.Prompts.Shown("请为人员指定所属部门！"); }));
    QCOMPARE(f.Query("SELECT COUNT(*) FROM employee WHERE username = 'fourth'"), std::string("0"));
    // Company 2 keeps its one membership, so the globals set to it earlier didn't leak into the
    // adds.
    QCOMPARE(f.Query("SELECT COUNT(*) FROM deptemp WHERE companyid = 2"), std::string("1"));

    form->Button2->click();
    QVERIFY(WaitEvents([&] { return alive.isNull(); }));
  }

  void OpensFromACompanyWithTheConfiguredPassword() {
    TConsoleUiFixture f("ui_emp_add_company", ThreeCompanies());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    {
      // Appended in a block of its own, so that the stream is closed and the text is on disk
      // before the console starts.
      std::ofstream ini(f.Folder() + "/zvserver.ini", std::ios::app);
      ini << "[EmpAdd]\nInitPassword=Start_2024\n";
    }
    QVERIFY(f.StartMain());
    TOrgPage& page = *f.Main()->ts_userinfor;
    // An invalid index leaves no current node, and the action then prompts instead of opening a
    // form.
    page.vst->setCurrentIndex({});
    f.Main()->box_useradd->trigger();
    QVERIFY(f.Prompts.Shown("请选中要将人员的部门！"));
    // The key of a company node has no department part, so the form takes the company and starts
    // with nothing chosen.
    TfrmEmpAdd* form = OpenForm(f, "11");
    QVERIFY(form);
    QCOMPARE(form->CompanyId(), 11);
    QCOMPARE(form->tv_dept2->count(), 0);
    QCOMPARE(form->edt_password->text(), QString("Start_2024"));
    form->NodeAdd(form->vst_deptModel->FindDepartment(11, "5"));
    QCOMPARE(Chosen(*form), std::string("总部->财务部->出纳组"));
    Fill(*form, "cashier", "出纳", "");
    form->Button1->click();
    QVERIFY(WaitEvents([&] { return f.Prompts.Shown("添加人员信息成功"); }));
    QCOMPARE(f.Query("SELECT d.companyid FROM deptemp d JOIN employee e ON e.userid = d.userid WHERE e.username = 'cashier'"),
             std::string("11"));
    QVERIFY(WaitEvents([&] { return f.MailCalls().find("Start_2024") != std::string::npos; }));
    // Left open: the main window closes it when it closes.
    QPointer<TfrmEmpAdd> alive(form);
    // Closing asks first, and a "no" would keep the main window open. The form has no parent that
    // would delete it, so the main window must do that itself; the result is checked without
    // waiting for events.
    f.Prompts.ConfirmAnswer = true;
    f.Main()->close();
    QVERIFY(alive.isNull());
  }
};

QTEST_MAIN(EmpAddTest)
#include "EmpAddTest.moc"
