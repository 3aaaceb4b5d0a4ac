// Department and user deletion against `server manager`, as the manager of company 1: only
// the department (children and users move up), with everything below (users kept elsewhere
// asked for, OK and Cancel), and users entirely or from one department; company 11 keeps its
// rows throughout.
#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QtTest>

#include "ConsoleUiFixture.h"
#include "DbQuery.h"
#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/EmpListModel.h"
#include "console/ui/core/OrgTreeModel.h"
#include "console/ui/pages/BoxDialog.h"
#include "console/ui/pages/MainWindow.h"
#include "console/ui/pages/OrgPage.h"

using namespace corlane;

namespace {
/// 研发部 15 holds 测试组 16 and 产品组 17 (holding 设计组 18); 101 is in 15, 17 and company 11;
/// 106 only in 17.
TOrgSeed Seed() {
  TOrgSeed s = ThreeCompanies();
  s.Sql +=
      "INSERT INTO dept (deptid, superid, companyid, caption, sortnum) VALUES ('17', '15', 1, '产品组', 2), "
      "('18', '17', 1, '设计组', 1);"
      "INSERT INTO employee (userid, username, password, realname) VALUES (106, 'sun', '', '孙八');"
      "INSERT INTO deptemp (userid, deptid, companyid, sortnum) VALUES (101, '17', 1, 0), (106, '17', 1, 1);";
  return s;
}

// Reads the server's result straight from the fixture's database, so the checks don't depend on
// what the console believes it has stored.
std::string Q(const std::string& Db, const std::string& Sql) { return QueryTestDb(Db, Sql); }

/// Runs "删除部门" on Key with the kind's radio button and waits for the dialog to close.
void DeleteDept(TConsoleUiFixture& F, const std::string& Key, bool All, bool Closes = true) {
  // The script has to be in place before the action is triggered, because the dialog is shown and
  // driven inside trigger(). Pass Closes as false when the deletion is to be refused: the helper
  // would otherwise wait the full 20000 ms for a dialog that stays open and then fail.
  TOrgPage& page = *F.Main()->ts_userinfor;
  page.vst->setCurrentIndex(page.vstModel->GetNodeByKey(Key));
  F.Runner.Script = [&](QDialog& d) {
    auto& box = static_cast<Tfrmbox&>(d);
    QCOMPARE(box.windowTitle(), QString("删除部门"));
    (All ? box.rb_deptdelall : box.rb_delonly)->click();
    box.btn_DelDept->click();
    if (Closes) QVERIFY(WaitEvents([&] { return !box.isVisible(); }));
  };
  F.Main()->box_deptdel->trigger();
  // The script holds references to this function's parameters, so it must not stay installed after
  // the return.
  F.Runner.Script = nullptr;
}

// Joins the names in row order, so a comparison checks the position of the children as well as
// which ones are there.
std::string TreeChildren(TOrgPage& Page, const std::string& Key) {
  const QModelIndex n = Page.vstModel->GetNodeByKey(Key);
  std::string out;
  for (int r = 0; r < Page.vstModel->rowCount(n); ++r)
    out += (out.empty() ? "" : ",") + Page.vstModel->Record(Page.vstModel->index(r, 0, n))->name;
  return out;
}

// Expected to stay "101,105" after each deletion. User 101 is also in company 1, so a deletion by
// user id that ignored the company would show up here. The ORDER BY inside GROUP_CONCAT keeps the
// text comparable.
const char* kCompany11 = "SELECT GROUP_CONCAT(userid ORDER BY userid) FROM deptemp WHERE companyid = 11";
}  // namespace

// Each test builds its own fixture under its own database name, so the deletions of one test can't
// change what another starts from.
class DeleteTest : public QObject {
  Q_OBJECT

 private slots:
  // Deletes 17 alone. Its child 18 has to move up to 15, and its users 101 and 106 have to join
  // 101 and 102 there. The same outcome is checked in the database, the model and the tree.
  void OnlyTheDepartment() {
    TConsoleUiFixture f("ui_del_only", Seed());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain("1", "boss", "secret"));
    TOrgPage& page = *f.Main()->ts_userinfor;
    TOrgModel& m = f.Main()->Model();
    // Showing 15 and 17 first loads their users into the model, so the deletion has cached records
    // to merge. Without it the record count for 101 further down would test nothing.
    ShowDept(page, "1_15", 2);
    ShowDept(page, "1_17", 2);
    // The company node and a top-level department.
    page.vst->setCurrentIndex(page.vstModel->GetNodeByKey("1"));
    f.Main()->box_deptdel->trigger();
    QVERIFY(f.Prompts.Shown("请选中要修改的部门节点,公司节点不允许删除！"));
    page.vst->setCurrentIndex(page.vstModel->GetNodeByKey("1_15"));
    // For 研发部, which sits directly under the company, the dialog offers only the deletion of
    // everything. The script clicks no button, so 15 is still there for the steps that follow.
    f.Runner.Script = [&](QDialog& d) {
      auto& box = static_cast<Tfrmbox&>(d);
      QCOMPARE(box.lbl_deldept->text(), QString("您确定要删除部门：“研发部” ？"));
      QVERIFY(!box.rb_delonly->isEnabled());
      QVERIFY(box.rb_deptdelall->isChecked());
    };
    f.Main()->box_deptdel->trigger();
    // A child named like a new sibling: refused before any request.
    m.Department(1, "16")->name = "设计组";
    // The clashing name is set in the model only, and the database still says 测试组. The refusal
    // therefore has to come from the console's own check, which the unchanged request count
    // confirms.
    const size_t sent = f.Sent.size();
    DeleteDept(f, "1_17", false, false);
    QVERIFY(f.Prompts.Shown(
        "删除部门失败！\n\r\n\r您要将 '产品组'下的子部门移动到 '研发部'\n\r\n\r下面，相同的部门名称:'设计组' 已经存在！"));
    QCOMPARE(f.Sent.size(), sent);
    // The real name must be back before the second try, or the same check would refuse it again.
    m.Department(1, "16")->name = "测试组";
    DeleteDept(f, "1_17", false);
    QVERIFY(!f.Prompts.Shown("删除部门操作失败"));
    QCOMPARE(Q("ui_del_only", "SELECT COUNT(*) FROM dept WHERE deptid = '17'"), std::string("0"));
    QCOMPARE(Q("ui_del_only", "SELECT superid FROM dept WHERE deptid = '18'"), std::string("15"));
    // Department 15 held 101 and 102, and 17 held 101 and 106. The merged list names 101 once; as
    // there is no DISTINCT, a second row would read "101,101,102,106".
    QCOMPARE(Q("ui_del_only", "SELECT GROUP_CONCAT(userid ORDER BY userid) FROM deptemp WHERE companyid = 1 AND deptid = '15'"),
             std::string("101,102,106"));
    QCOMPARE(Q("ui_del_only", kCompany11), std::string("101,105"));
    QVERIFY(!m.Department(1, "17"));
    QCOMPARE(m.Department(1, "18")->superbm, std::string("15"));
    QCOMPARE(TreeChildren(page, "1_15"), std::string("测试组,设计组"));
    // The user already cached in 研发部 keeps one record.
    int records = 0;
    // Adds 1 for each matching record, whatever its department, so a record left over from 17
    // would be counted too.
    for (const TEmployee* e : m.EmpList) records += e->userid == 101 && e->companyid == 1;
    QCOMPARE(records, 1);
    // The key is company, department and user. User 106 was only in 17, so this entry shows that
    // the model moved the user by itself, before the page is shown again.
    QVERIFY(m.EmpHash.count("1_15_106"));
    ShowDept(page, "1_15", 3);
  }

  void EverythingBelowCancelKeepsTheUser() {
    TConsoleUiFixture f("ui_del_all_cancel", Seed());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain("1", "boss", "secret"));
    TOrgModel& m = f.Main()->Model();
    // The answer decides only about users who are also kept elsewhere. The departments 17 and 18
    // and user 106, who was nowhere else, are deleted despite the Cancel.
    f.Prompts.ConfirmAnswer = false;
    DeleteDept(f, "1_17", true);
    QVERIFY(f.Prompts.Shown("用户:'张三' 存在于多部门,您是否确定要删除？"));
    QCOMPARE(Q("ui_del_all_cancel", "SELECT COUNT(*) FROM dept WHERE deptid IN ('17', '18')"), std::string("0"));
    QCOMPARE(Q("ui_del_all_cancel", "SELECT COUNT(*) FROM employee WHERE userid = 106"), std::string("0"));
    QCOMPARE(Q("ui_del_all_cancel", "SELECT COUNT(*) FROM deptemp WHERE userid = 101 AND companyid = 1 AND deptid = '15'"),
             std::string("1"));
    QVERIFY(m.UserHash.count("101"));
    QVERIFY(!m.UserHash.count("106"));
    QVERIFY(!m.Department(1, "17") && !m.Department(1, "18"));
    QCOMPARE(TreeChildren(*f.Main()->ts_userinfor, "1_15"), std::string("测试组"));
    // The deleted department was the current node. The page must now stand on a node that still
    // exists, here 16, the one child left under 15.
    QCOMPARE(f.Main()->ts_userinfor->ClickedNode()->bm, std::string("16"));
    QCOMPARE(Q("ui_del_all_cancel", kCompany11), std::string("101,105"));
  }

  // ConfirmAnswer keeps its default of true, so 101 is removed from company 1 altogether,
  // including department 15, which lies outside the deleted branch. The membership in company 11
  // must survive.
  void EverythingBelowOkDeletesTheUserFromTheCompany() {
    TConsoleUiFixture f("ui_del_all_ok", Seed());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain("1", "boss", "secret"));
    TOrgModel& m = f.Main()->Model();
    DeleteDept(f, "1_17", true);
    // The removal of the confirmed users is a request of its own and the last one sent, carrying
    // just the ids that were asked about.
    QCOMPARE(f.SentCommands().back(), std::string("DeptEmpByUserListDelete"));
    QCOMPARE(JsonText(f.Sent.back()->Heads(), "userlist"), std::string("101"));
    QCOMPARE(Q("ui_del_all_ok", "SELECT COUNT(*) FROM deptemp WHERE userid = 101 AND companyid = 1"), std::string("0"));
    QCOMPARE(Q("ui_del_all_ok", kCompany11), std::string("101,105"));
    QVERIFY(!m.UserHash.count("101"));
  }

  // Logs in as the default "admin" of company 0, unlike the other tests here. The three deletions
  // build on each other: 102 goes first, which leaves 101 as the one row in department 15.
  void DeletesUsers() {
    TConsoleUiFixture f("ui_del_users", Seed());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain());
    TOrgPage& page = *f.Main()->ts_userinfor;
    TOrgModel& m = f.Main()->Model();
    f.Main()->box_userdel->trigger();
    QVERIFY(f.Prompts.Shown("请在下面的人员列表中选中要删除的人员记录！"));
    // Entirely is captured by value because the script stays installed after run returns, until
    // the next call replaces it.
    auto run = [&](bool Entirely) {
      f.Runner.Script = [&, Entirely](QDialog& d) {
        auto& box = static_cast<Tfrmbox&>(d);
        QCOMPARE(box.windowTitle(), QString("删除用户"));
        (Entirely ? box.rb_delAll : box.rb_delpart)->setChecked(true);
        box.btn_empDel->click();
        QVERIFY(WaitEvents([&] { return !box.isVisible(); }));
      };
      f.Main()->box_userdel->trigger();
    };
    // Entirely: 102.
    ShowDept(page, "1_15", 2);
    SelectRows(page, {102});
    run(true);
    QVERIFY(f.Prompts.Shown("删除用户信息成功！"));
    QCOMPARE(Q("ui_del_users", "SELECT COUNT(*) FROM employee WHERE userid = 102"), std::string("0"));
    // The page drops the row itself: 15 listed 101 and 102, so one row is left without showing the
    // department again.
    QCOMPARE(page.lv_empModel->rowCount(), 1);
    QVERIFY(!m.UserHash.count("102") && !m.EmpHash.count("1_15_102"));
    // From this department only, kept elsewhere: 101 stays a user.
    SelectRows(page, {101});
    run(false);
    QCOMPARE(Q("ui_del_users",
               "SELECT GROUP_CONCAT(CONCAT(companyid, '/', deptid) ORDER BY companyid, deptid) FROM deptemp "
               "WHERE userid = 101"),
             std::string("1/17,11/5"));
    // UserHash is keyed by user and EmpHash by membership. 101 loses the entry for 15 but remains
    // a user through 17 and company 11.
    QVERIFY(m.UserHash.count("101") && !m.EmpHash.count("1_15_101"));
    QCOMPARE(page.lv_empModel->rowCount(), 0);
    // From its only department: the server answers "9" and the user leaves the directory.
    ShowDept(page, "1_16", 1);
    SelectRows(page, {103});
    run(false);
    // The choice is again "from this department", yet the employee row goes as well, because 16
    // was the only department of 103.
    QCOMPARE(Q("ui_del_users", "SELECT COUNT(*) FROM employee WHERE userid = 103"), std::string("0"));
    QVERIFY(!m.UserHash.count("103"));
    QCOMPARE(Q("ui_del_users", kCompany11), std::string("101,105"));
  }
};

QTEST_MAIN(DeleteTest)
#include "DeleteTest.moc"
