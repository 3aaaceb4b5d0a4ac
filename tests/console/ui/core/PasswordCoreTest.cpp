// The password pages' core: which typed entries are refused with which text, and the requests
// that change the manager's and a user's password.
#include <QtTest>

#include "CoreTestRegistry.h"
#include "base/Digest.h"
#include "base/TextUtils.h"
#include "console/ui/core/PasswordCore.h"

using namespace corlane;

// Covers two separate sets of rules, one for the manager and one for a user. They differ in their
// texts and in the field they report, so a change to one must not be carried over to the other
// unseen.
class PasswordCoreTest : public QObject {
  Q_OBJECT

 private slots:
  void Checks_data() {
    QTest::addColumn<bool>("manager");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("field");
    // The entries "" and "x" also differ from each other, yet the text is the one for an empty
    // password: emptiness is checked before equality.
    QTest::newRow("manager: no new password") << true << ""
                                              << "x"
                                              << "新密码不能为空！" << int(pfNew);
    // The manager's check tells the two empty fields apart, with a text of its own and pfConfirm.
    QTest::newRow("manager: no confirmation") << true << "x"
                                              << ""
                                              << "确认新密码不能为空" << int(pfConfirm);
    QTest::newRow("manager: they differ") << true << "x"
                                          << "y"
                                          << "两次输入的密码不一致，请重新输入！" << int(pfConfirm);
    QTest::newRow("manager: alike") << true << "x"
                                    << "x"
                                    << "" << int(pfNone);
    QTest::newRow("user: no new password") << false << ""
                                           << "x"
                                           << "您输入的密码不能为空，请输入密码！" << int(pfNew);
    // Unlike the manager's check, the user's gives one text for either empty entry and reports
    // pfNew even when only the confirmation is empty.
    QTest::newRow("user: no confirmation") << false << "x"
                                           << ""
                                           << "您输入的密码不能为空，请输入密码！" << int(pfNew);
    QTest::newRow("user: they differ") << false << "x"
                                       << "y"
                                       << "您两次输入的密码不一致，请重新输入密码！" << int(pfConfirm);
    // A password outside ASCII is compared like any other; two equal entries give an empty text
    // and pfNone.
    QTest::newRow("user: alike") << false << "密码"
                                 << "密码"
                                 << "" << int(pfNone);
  }
  void Checks() {
    QFETCH(bool, manager);
    QFETCH(QString, typed);
    QFETCH(QString, confirm);
    QFETCH(QString, text);
    QFETCH(int, field);
    // Both checks return the same type, so one table with a manager flag serves for the two of
    // them.
    const TPasswordCheck c = manager ? CheckManagerPassword(typed.toStdString(), confirm.toStdString())
                                     : CheckUserPassword(typed.toStdString(), confirm.toStdString());
    QCOMPARE(QString::fromStdString(c.Text), text);
    QCOMPARE(int(c.Field), field);
    // Ties Ok() to the text: it holds exactly in the rows that expect no refusal.
    QCOMPARE(c.Ok(), text.isEmpty());
  }

  void ManagerRequest() {
    const TRequest r = ManagerPasswordRequest("admin", 3, "old", "new");
    QCOMPARE(r.Cmd, std::string("SetManagerPassWord"));
    QCOMPARE(r.State, 0);
    // The json head is a text that itself holds an object, so it has to be parsed a second time
    // before its members can be read.
    const TJson j = ParseJson(JsonText(r.Heads, "json"));
    // Both passwords travel as MD5 digests, each under its own member; different inputs, "old" and
    // "new", make a swap of the two show up.
    QCOMPARE(JsonText(j, "newps"), MD5String("new"));
    QCOMPARE(JsonText(j, "oldps"), MD5String("old"));
    QCOMPARE(JsonText(j, "username"), std::string("admin"));
    QCOMPARE(JsonInt(j, "eid"), 3);
  }

  void UserRequest() {
    const TRequest r = UserPasswordRequest(101, "密码", 6);
    QCOMPARE(r.Cmd, std::string("setuserpassword"));
    // The state is the caller's third argument handed through, whereas the manager's request has
    // state 0.
    QCOMPARE(r.State, 6);
    QCOMPARE(JsonText(r.Heads, "userid"), std::string("101"));
    // The same entry is sent twice, as an MD5 digest in password and as Base64 in ps. A text
    // outside ASCII shows that both start from the same UTF-8 bytes.
    QCOMPARE(JsonText(r.Heads, "password"), MD5String("密码"));
    QCOMPARE(JsonText(r.Heads, "ps"), MimeBase64("密码"));
  }
};

ORV_CORE_TEST(PasswordCoreTest)
#include "PasswordCoreTest.moc"
