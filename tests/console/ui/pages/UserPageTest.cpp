// The user list and "用户信息" against `server manager`: a department's users are asked for
// once, a cleared field is cleared on the server, a refused login name keeps the edits
// pending, an answer for a department no longer shown fills only the cache, and a weight the
// server took copies the page into the cache while a refused one puts the stored weight back.
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeView>
#include <QtTest>

#include "ConsoleClient.h"
#include "ConsoleUiFixture.h"
#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/EmpListModel.h"
#include "console/ui/core/OrgTreeModel.h"
#include "console/ui/pages/MainWindow.h"
#include "console/ui/pages/OrgPage.h"
#include "console/ui/pages/UserInfoPage.h"

using namespace corlane;

namespace {
int Count(const std::vector<std::string>& Cmds, const std::string& Cmd) {
  return static_cast<int>(std::count(Cmds.begin(), Cmds.end(), Cmd));
}

/// Clicks department Key (leaving the current node) and waits for its rows.
void ClickDept(TOrgPage& Page, const std::string& Key, int Rows) {
  Page.vstClick(Page.vstModel->GetNodeByKey(Key));
  QVERIFY(WaitEvents([&] { return Page.lv_empModel->rowCount() == Rows; }));
}

/// Selects the row of UserId and waits until its details and departments are shown.
void SelectUser(TOrgPage& Page, int32_t UserId) {
  for (int r = 0; r < Page.lv_empModel->rowCount(); ++r)
    if (Page.lv_empModel->Employee(r)->userid == UserId)
      Page.lv_emp->selectionModel()->setCurrentIndex(Page.lv_empModel->index(r, 0),
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  QVERIFY(WaitEvents([&] { return CurrUserID == UserId && Page.ts_user->tv_dept2->count() > 0; }));
}

std::string ServerMobile(int Port, int32_t UserId) {
  TConsoleClient c(Port);
  c.LogIn("admin", "secret", 0);
  const TConsoleAnswer a = c.Ask("GetEmployeeInfoByID", {{"userid", UserId}});
  const TJson j = ParseJson(a.Body());
  return j.contains("emp") && !j["emp"].empty() ? JsonText(j["emp"][0], "mb") : "<none>";
}
}  // namespace

class UserPageTest : public QObject {
  Q_OBJECT

 private slots:
  void SecondDisplayComesFromTheCache() {
    TConsoleUiFixture f("ui_user_cache", ThreeCompanies());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain());
    TOrgPage& page = *f.Main()->ts_userinfor;
    ClickDept(page, "1_15", 2);
    QCOMPARE(page.lv_empModel->columnCount(), 4);
    QCOMPARE(page.lv_empModel->headerData(2, Qt::Horizontal).toString(), QString("ID标识"));
    ClickDept(page, "1_16", 1);
    ClickDept(page, "1_15", 2);
    QCOMPARE(Count(f.SentCommands(), "GetEmployeeInfoStream"), 2);
    QVERIFY(!page.ts_user->btn_save->isEnabled());
    // A user in two companies is listed under each.
    ClickDept(page, "11_5", 2);
  }

  void ClearingTheMobileClearsTheColumn() {
    TConsoleUiFixture f("ui_user_mobile", ThreeCompanies());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain());
    TOrgPage& page = *f.Main()->ts_userinfor;
    TUserInfoPage& user = *page.ts_user;
    ClickDept(page, "1_15", 2);
    SelectUser(page, 101);
    QCOMPARE(user.edt_mobile->text(), QString("13800000001"));
    QCOMPARE(user.tv_dept2->item(0)->text(), QString("研发部"));
    QCOMPARE(user.Dirty(), 0);
    const size_t before = f.Sent.size();
    user.btn_save->click();  // nothing changed: nothing sent
    QCOMPARE(f.Sent.size(), before);
    user.edt_mobile->clear();
    QCOMPARE(user.Dirty(), 1);
    user.btn_save->click();
    QVERIFY(WaitEvents([&] { return f.Prompts.Shown("人员信息更新成功"); }));
    QCOMPARE(f.SentCommands().back(), std::string("EmployeeEdit"));  // the name did not change: no check
    QCOMPARE(JsonText(f.Sent.back()->Heads(), "mobile"), std::string(""));
    QCOMPARE(ServerMobile(f.Port(), 101), std::string(""));
    QCOMPARE(user.Dirty(), 0);
    QVERIFY(f.Main()->Model().EmpHash.at("1_15_101")->mobile.empty());
  }

  void RefusedNameKeepsTheEdits() {
    TConsoleUiFixture f("ui_user_name", ThreeCompanies());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain());
    TOrgPage& page = *f.Main()->ts_userinfor;
    TUserInfoPage& user = *page.ts_user;
    ClickDept(page, "1_15", 2);
    SelectUser(page, 101);
    user.edt_username->setText("  li ");
    user.btn_save->click();
    QVERIFY(WaitEvents([&] { return f.Prompts.Shown("登录名:'li' 已经存在，系统不允许相同的用户存在！"); }));
    QCOMPARE(JsonText(f.Sent.back()->Heads(), "username"), std::string("li"));
    QCOMPARE(Count(f.SentCommands(), "EmployeeEdit"), 0);
    QCOMPARE(user.Dirty(), 1);
    QCOMPARE(f.Main()->Model().EmpHash.at("1_15_101")->username, std::string("zhang"));
    // A free name goes through the check and the edit.
    user.edt_username->setText("zhang3");
    user.btn_save->click();
    QVERIFY(WaitEvents([&] { return f.Prompts.Shown("人员信息更新成功"); }));
    QCOMPARE(f.Main()->Model().EmpHash.at("1_15_101")->username, std::string("zhang3"));
    QCOMPARE(CurrUserLoginName, std::string("zhang3"));
    QCOMPARE(page.lv_empModel->index(page.lv_empModel->RowOf(f.Main()->Model().EmpHash.at("1_15_101")), 0).data().toString(),
             QString("zhang3"));
  }

  void MembershipShowsOnceTheServerTookIt() {
    TConsoleUiFixture f("ui_user_member", ThreeCompanies());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain());
    TOrgPage& page = *f.Main()->ts_userinfor;
    TUserInfoPage& user = *page.ts_user;
    TOrgModel& m = f.Main()->Model();
    ClickDept(page, "1_15", 2);
    SelectUser(page, 101);
    user.btn_more->click();
    QVERIFY(user.grp_dept->isVisible() || !f.Main()->isVisible());
    const size_t before = f.Sent.size();
    user.vst_dept1->setCurrentIndex(user.vst_dept1Model->GetNodeByKey("1_15"));
    user.btn_add->click();  // listed already: nothing sent
    QCOMPARE(f.Sent.size(), before);
    user.vst_dept1->setCurrentIndex(user.vst_dept1Model->GetNodeByKey("1_16"));
    user.btn_add->click();
    QCOMPARE(user.tv_dept2->count(), 1);
    QVERIFY(WaitEvents([&] { return user.tv_dept2->count() == 2; }));
    QCOMPARE(user.tv_dept2->item(1)->text(), QString("研发部->测试组"));
    QVERIFY(m.EmpHash.count("1_16_101"));
    user.tv_dept2->setCurrentRow(1);
    user.btn_del->click();
    QCOMPARE(user.tv_dept2->count(), 2);
    QVERIFY(WaitEvents([&] { return user.tv_dept2->count() == 1; }));
    QVERIFY(!m.EmpHash.count("1_16_101"));
  }

  void WeightCopiesThePageOrKeepsTheStoredOne() {
    TConsoleUiFixture f("ui_user_weight", ThreeCompanies());
    QVERIFY(f.StartMain());
    TOrgPage& page = *f.Main()->ts_userinfor;
    TUserInfoPage& user = *page.ts_user;
    TOrgModel& m = f.Main()->Model();
    ClickDept(page, "11_5", 2);  // zhang's membership in another company, cached
    ClickDept(page, "1_15", 2);
    SelectUser(page, 101);
    TEmployee* zhang = m.EmpHash.at("1_15_101");

    // Taken: the record takes the whole page, the row its names and weight, the user's other
    // membership the names; the server has the weight of this membership only.
    user.edt_realname->setText(QString::fromUtf8("张三丰"));
    user.edt_duty->setText(QString::fromUtf8("经理"));
    user.cb_powerid->setCurrentIndex(user.cb_powerid->findText("5"));
    QCOMPARE(f.SentCommands().back(), std::string("SetUserPowerID"));
    QCOMPARE(JsonText(f.Sent.back()->Heads(), "powerid"), std::string("5"));
    QCOMPARE(JsonText(f.Sent.back()->Heads(), "dept"), std::string("15"));
    QVERIFY(WaitEvents([&] { return zhang->powerid == 5; }));
    QCOMPARE(zhang->realname, std::string("张三丰"));
    QCOMPARE(zhang->duty, std::string("经理"));
    QCOMPARE(zhang->mobile, std::string("13800000001"));
    const QModelIndex row = page.lv_empModel->index(page.lv_empModel->RowOf(zhang), 0);
    QCOMPARE(row.siblingAtColumn(1).data().toString(), QString("张三丰"));
    QCOMPARE(row.siblingAtColumn(3).data().toString(), QString("5"));
    QCOMPARE(m.EmpHash.at("11_5_101")->realname, std::string("张三丰"));
    QCOMPARE(m.EmpHash.at("11_5_101")->powerid, 1);
    QCOMPARE(f.Query("SELECT deptid, sortnum FROM deptemp WHERE userid = 101 ORDER BY companyid"), std::string("15\t5\n5\t1"));
    QVERIFY(f.Prompts.Messages.empty());

    // Refused (the membership is gone on the server): the message, the stored weight back in
    // the combo and nothing else sent; the cache keeps what it had.
    f.Query("DELETE FROM deptemp WHERE userid = 102 AND deptid = '15'");
    SelectUser(page, 102);
    TEmployee* li = m.EmpHash.at("1_15_102");
    QCOMPARE(user.cb_powerid->currentText(), QString("2"));
    user.cb_powerid->setCurrentIndex(user.cb_powerid->findText("7"));
    QVERIFY(WaitEvents([&] { return f.Prompts.Shown("人员信息更新失败,用户不在该部门！"); }));
    QCOMPARE(user.cb_powerid->currentText(), QString("2"));
    QCOMPARE(li->powerid, 2);
    QCOMPARE(f.SentCommands().back(), std::string("SetUserPowerID"));
  }

  void LateAnswerForAnotherDepartmentFillsNoList() {
    TConsoleUiFixture f("ui_user_late", ThreeCompanies());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain());
    TOrgPage& page = *f.Main()->ts_userinfor;
    TOrgModel& m = f.Main()->Model();
    page.vstClick(page.vstModel->GetNodeByKey("1_15"));
    page.vstClick(page.vstModel->GetNodeByKey("1_16"));  // before the first answer
    QVERIFY(WaitEvents([&] { return m.DeptLoad("1_15") == TDeptLoad::Loaded && m.DeptLoad("1_16") == TDeptLoad::Loaded; }));
    QCOMPARE(page.lv_empModel->rowCount(), 1);
    QCOMPARE(page.lv_empModel->Employee(0)->username, std::string("wang"));
    QVERIFY(m.EmpHash.count("1_15_101") && m.EmpHash.count("1_15_102"));
    ClickDept(page, "1_15", 2);
    QCOMPARE(Count(f.SentCommands(), "GetEmployeeInfoStream"), 2);
  }
};

QTEST_MAIN(UserPageTest)
#include "UserPageTest.moc"
