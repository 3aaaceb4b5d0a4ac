// The lower user pages against `server manager`: the password page stores the digest and
// hands the clear text to the mail plugin, refuses empty and differing entries without a
// request; the friend page makes the user everybody's friend after a confirmation; the hidden
// MSN page stores an account and reads it back.
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include "ConsoleUiFixture.h"
#include "base/Digest.h"
#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/EmpListModel.h"
#include "console/ui/core/Msn.h"
#include "console/ui/core/OrgTreeModel.h"
#include "console/ui/core/RequestQueue.h"
#include "console/ui/pages/MainWindow.h"
#include "console/ui/pages/OrgPage.h"
#include "console/ui/pages/UserFriendInitPage.h"
#include "console/ui/pages/UserInfoPage.h"
#include "console/ui/pages/UserMsnPage.h"
#include "console/ui/pages/UserPasswordPage.h"
#include "console/ui/pages/UserRolePage.h"

using namespace corlane;

namespace {
int Count(const std::vector<std::string>& Cmds, const std::string& Cmd) {
  return static_cast<int>(std::count(Cmds.begin(), Cmds.end(), Cmd));
}

}  // namespace

class UserPagesTest : public QObject {
  Q_OBJECT

 private slots:
  void PasswordIsStoredAsDigestAndMailed() {
    TConsoleUiFixture f("ui_user_password", ThreeCompanies());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain());
    TOrgPage& page = *f.Main()->ts_userinfor;
    TUserPasswordPage& ps = *page.ts_ps;
    // No user shown: nothing at all.
    ps.btn_ps->click();
    // The click just before came with no user shown, so there must not even be a message about the
    // empty password.
    QVERIFY(f.Prompts.Messages.empty());
    ShowUser(page, "1_15", 101);
    QCOMPARE(ps.edt_name->text(), QString::fromUtf8("zhang(张三)"));
    QCOMPARE(ps.edt_password->echoMode(), QLineEdit::Password);

    struct {
      const char *Password, *Confirm, *Message;
    } const refused[] = {
        {"", "x", "您输入的密码不能为空，请输入密码！"},
        {"  ", "  ", "您输入的密码不能为空，请输入密码！"},
        {"abc", "", "您输入的密码不能为空，请输入密码！"},
        {"abc", "abd", "您两次输入的密码不一致，请重新输入密码！"},
    };
    const size_t sent = f.Sent.size();
    // Blanks count as empty. A missing confirmation gets the message for an empty password, not
    // the one for differing entries, so the test for empty text has to come before the comparison.
    // Each case gives one message and sends nothing.
    for (const auto& c : refused) {
      f.Prompts.Messages.clear();
      ps.edt_password->setText(c.Password);
      ps.edt_passwordOK->setText(c.Confirm);
      ps.btn_ps->click();
      QCOMPARE(f.Prompts.Messages.size(), size_t(1));
      QCOMPARE(f.Prompts.Messages[0].Title, std::string("修改密码提示"));
      QCOMPARE(f.Prompts.Messages[0].Text, std::string(c.Message));
    }
    QCOMPARE(f.Sent.size(), sent);

    // Spaces around one entry but not the other: they match only if both are trimmed before being
    // compared, and the digest has to be that of the trimmed text.
    ps.edt_password->setText(" 新pw1 ");
    ps.edt_passwordOK->setText("新pw1");
    ps.btn_ps->click();
    QVERIFY(WaitEvents([&] { return f.Prompts.Shown("密码修改成功！"); }));
    // Read before another request goes out, while the last one sent is still the password change.
    const TJson& h = f.Sent.back()->Heads();
    QCOMPARE(f.Sent.back()->Cmd(), std::string("setuserpassword"));
    QCOMPARE(JsonText(h, "userid"), std::string("101"));
    QCOMPARE(JsonText(h, "password"), MD5String("新pw1"));
    // The stored value equals the digest in the request, so the server keeps it as it came and
    // must not digest it again.
    QCOMPARE(f.Query("SELECT password FROM employee WHERE userid = 101"), MD5String("新pw1"));
    QVERIFY(f.MailCalls().find("<password>新pw1</password>") != std::string::npos);
    // Another user shown: the edits are emptied.
    ShowUser(page, "1_16", 103);
    QVERIFY(ps.edt_password->text().isEmpty() && ps.edt_passwordOK->text().isEmpty());
    QCOMPARE(ps.edt_name->text(), QString::fromUtf8("wang(王五)"));
  }

  void RefusedPasswordSaysSo() {
    TConsoleUiFixture f("ui_user_password_no", ThreeCompanies());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain("1", "boss", "secret"));
    TOrgPage& page = *f.Main()->ts_userinfor;
    // A user has to be shown before the button does anything. The current user id is then replaced
    // by hand with 104, so that the request names a user whom this manager may not change.
    ShowUser(page, "1_15", 101);
    // A user of another company, as company 1's manager: the server refuses.
    CurrUserID = 104;
    page.ts_ps->edt_password->setText("pw");
    page.ts_ps->edt_passwordOK->setText("pw");
    page.ts_ps->btn_ps->click();
    QVERIFY(WaitEvents([&] { return f.Prompts.Shown("密码修改失败！"); }));
    // The password is still empty: the refused request has written nothing.
    QCOMPARE(f.Query("SELECT password FROM employee WHERE userid = 104"), std::string(""));
  }

  void FriendInitialisation() {
    TConsoleUiFixture f("ui_user_friends", ThreeCompanies());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain());
    TOrgPage& page = *f.Main()->ts_userinfor;
    QVERIFY(f.Main()->sys_UserFriendInit->isEnabled());
    page.ts_FriendInit->Execute();  // no row selected
    QVERIFY(f.Prompts.Messages.empty());
    ShowUser(page, "1_15", 101);
    // First the confirmation is declined: the question appears, but no DisposePubFun request may
    // follow. The same click with a yes then sends it.
    f.Prompts.ConfirmAnswer = false;
    page.ts_FriendInit->btn_init->click();
    QCOMPARE(f.Prompts.Messages.back().Text, std::string("您是否要确定将此用户设置为所有用户的好友？"));
    QCOMPARE(Count(f.SentCommands(), "DisposePubFun"), 0);
    f.Prompts.ConfirmAnswer = true;
    page.ts_FriendInit->btn_init->click();
    QVERIFY(WaitEvents([&] { return f.Prompts.Shown("初始化成功!"); }));
    // The real request travels as JSON text inside the "request" head, so it is parsed a second
    // time before its fields can be read.
    const TJson request = ParseJson(JsonText(f.Sent.back()->Heads(), "request"));
    QCOMPARE(JsonText(request, "cmd"), std::string("UserFriendInit"));
    QCOMPARE(JsonText(request, "fuserid"), std::string("101"));
  }

  void MsnAccountIsStoredAndReadBack() {
    TConsoleUiFixture f("ui_user_msn", ThreeCompanies());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain());
    TOrgPage& page = *f.Main()->ts_userinfor;
    TUserMsnPage& msn = *page.ts_Msn;
    // The tab is hidden, yet the page exists and can still be made current from code, as the test
    // does below.
    QVERIFY(!page.rc_userinfoPg->isTabVisible(page.rc_userinfoPg->indexOf(&msn)));
    ShowUser(page, "1_15", 101);
    // A TMsn object is a child of the page while an exchange is running, so having none left means
    // that the last answer has been dealt with.
    const auto idle = [&] { return msn.findChildren<TMsn*>().isEmpty(); };
    struct {
      const char *Code, *Password, *Message;
    } const refused[] = {{" ", "pw", "MSN账号为空！"}, {"zhang@msn", "  ", "MSN密码为空！"}};
    const size_t sent = f.Sent.size();
    // Blanks count as empty for both fields, and neither refusal may send a request.
    for (const auto& c : refused) {
      msn.edt_MsnCode->setText(c.Code);
      msn.edt_MsnPs->setText(c.Password);
      msn.btn_Msn->click();
      QCOMPARE(f.Prompts.Messages.back().Text, std::string(c.Message));
    }
    QCOMPARE(f.Sent.size(), sent);

    msn.edt_MsnCode->setText(" zhang@msn ");
    msn.edt_MsnPs->setText(" 秘密pw ");
    msn.btn_Msn->click();
    QVERIFY(WaitEvents([&] { return f.Prompts.Shown("MSN信息更新成功"); }));
    const TJson post = ParseJson(JsonText(f.Sent.back()->Heads(), "request"));
    QCOMPARE(JsonText(post, "cmd"), std::string("MsnPost"));
    QCOMPARE(JsonText(post, "msncode"), std::string("zhang@msn"));
    // The password must not be readable in the request. Its clear text does come back when the
    // account is read below, so the form that is sent has to be reversible.
    QVERIFY(JsonText(post, "msnps").find("秘密") == std::string::npos);
    // The update has to be finished before the page is read again, so that the later waits for
    // idle refer to the read alone.
    QVERIFY(WaitEvents(idle));

    // Read back when the page is shown.
    msn.edt_MsnCode->clear();
    msn.edt_MsnPs->clear();
    // Both edits were emptied just before, so the text that appears now must come from the server.
    // Making the page current is what starts the read.
    page.rc_userinfoPg->setCurrentWidget(&msn);
    QVERIFY(WaitEvents([&] { return msn.edt_MsnCode->text() == "zhang@msn"; }));
    QCOMPARE(msn.edt_MsnPs->text(), QString("秘密pw"));
    QVERIFY(WaitEvents(idle));
    // An answer for a user no longer shown changes nothing.
    msn.edt_MsnCode->setText("kept");
    // User 101 is still the one shown, so the answer for 102 must be dropped; as 102 has no
    // account, using it would empty the edit. The wait makes sure that the answer has come before
    // the text is compared.
    msn.ShowMsn(102);
    QVERIFY(WaitEvents(idle));
    QCOMPARE(msn.edt_MsnCode->text(), QString("kept"));
    // A user without an account: both edits emptied.
    ShowUser(page, "1_15", 102);
    QVERIFY(WaitEvents([&] { return msn.edt_MsnCode->text().isEmpty() && msn.edt_MsnPs->text().isEmpty(); }));
  }

  void RolesOfTheShownCompanyOnly() {
    // User 101 has role 501 in company 1 and 701 in company 11, so the list has to change with the
    // company shown even though the user stays the same. User 102 has just 502.
    TOrgSeed seed = ThreeCompanies();
    seed.Sql +=
        "INSERT INTO role (roleid, caption, companyid, des) VALUES (501, '管理员', 1, ''), (502, '访客', 1, ''), (701, '出纳', "
        "11, '');"
        "INSERT INTO emp_role (userid, roleid, companyid) VALUES (101, 501, 1), (101, 701, 11), (102, 502, 1);";
    TConsoleUiFixture f("ui_user_roles", seed);
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain());
    TOrgPage& page = *f.Main()->ts_userinfor;
    page.rc_userinfoPg->setCurrentWidget(page.ts_role);  // no row yet: nothing asked
    QCOMPARE(Count(f.SentCommands(), "getrole"), 0);
    ShowUser(page, "1_15", 101);
    QVERIFY(WaitEvents([&] { return page.ts_role->lb_role->count() == 1; }));
    QCOMPARE(page.ts_role->lb_role->item(0)->text(), QString("管理员"));
    QCOMPARE(f.Main()->Model().CompanyRoleList.size(), size_t(3));  // every company's, for company 0's manager
    ShowUser(page, "11_5", 101);
    // The count is 1 before and after the switch, so the caption has to be part of the condition;
    // the old list with 管理员 would satisfy the count alone.
    QVERIFY(WaitEvents([&] { return page.ts_role->lb_role->count() == 1 && page.ts_role->lb_role->item(0)->text() == "出纳"; }));
    // Another user before the answers: only the shown user's roles are listed.
    ShowUser(page, "1_15", 102);
    // Leaving the role page and coming back asks again while earlier answers may still be on their
    // way, which sets up the overlap checked below.
    page.rc_userinfoPg->setCurrentIndex(0);
    page.rc_userinfoPg->setCurrentWidget(page.ts_role);
    QVERIFY(WaitEvents([&] { return page.ts_role->lb_role->count() == 1 && page.ts_role->lb_role->item(0)->text() == "访客"; }));
    // The last ask's answers alone fill the lists (no role twice).
    QVERIFY(
        WaitEvents([&] { return f.Main()->Model().UserRoleList.size() == 1 && f.Main()->Model().CompanyRoleList.size() == 3; }));
    // The sizes can fit before an overtaken answer arrives. They are therefore compared again once
    // no request is pending; an answer added twice would give more than the three company roles or
    // the one role of user 102.
    QVERIFY(WaitEvents([&] { return f.Main()->IMHttpTask->Pending() == 0; }));
    QCOMPARE(f.Main()->Model().CompanyRoleList.size(), size_t(3));
    QCOMPARE(f.Main()->Model().UserRoleList.size(), size_t(1));
  }
};

QTEST_MAIN(UserPagesTest)
#include "UserPagesTest.moc"
