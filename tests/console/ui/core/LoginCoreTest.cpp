// The login form's core: the checks of the typed entries, the road's requests and the
// reading of the "LogIn" answer.
#include <QtTest>

#include "CoreTestRegistry.h"
#include "console/ui/core/ConsoleKeys.h"
#include "console/ui/core/LoginCore.h"

using namespace corlane;

// Tests the login form's logic without a window or a connection. Typed entries go through the
// entry check and the number reader, the builders turn accepted values into requests for the
// login, the companies, the departments and the users, and the login answer is judged by its
// response number. The request test installs its own console keys first, as the password head
// depends on them.
class LoginCoreTest : public QObject {
  Q_OBJECT

 private slots:
  // The entries are tested in the order company, administrator, server, port, and the first one at
  // fault gives the message and the field. The row with four empty entries shows this: it reports
  // the company alone.
  void Check_data() {
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("field");
    QTest::newRow("all typed") << "1"
                               << "admin"
                               << "127.0.0.1"
                               << "9212"
                               << "" << int(lfNone);
    QTest::newRow("no company") << ""
                                << "admin"
                                << "h"
                                << "9212"
                                << "指定的单位账号不能为空！" << int(lfCompany);
    QTest::newRow("no company comes first") << ""
                                            << ""
                                            << ""
                                            << ""
                                            << "指定的单位账号不能为空！" << int(lfCompany);
    QTest::newRow("no administrator") << "1"
                                      << ""
                                      << "h"
                                      << "9212"
                                      << "指定的管理员账号不能为空！" << int(lfUserName);
    QTest::newRow("no server") << "1"
                               << "admin"
                               << ""
                               << "9212"
                               << "指定服务器地址不能为空！" << int(lfHost);
    QTest::newRow("no port") << "1"
                             << "admin"
                             << "h"
                             << ""
                             << "指定服务器端口不能为空！" << int(lfPort);
    // The port is judged by its value as well as its presence: "0" is not empty, but it gets the
    // message and field of a missing port.
    QTest::newRow("port 0") << "1"
                            << "admin"
                            << "h"
                            << "0"
                            << "指定服务器端口不能为空！" << int(lfPort);
  }
  void Check() {
    QFETCH(QString, company);
    QFETCH(QString, user);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, text);
    QFETCH(int, field);
    const TLoginCheck c = CheckLoginInput(company.toStdString(), user.toStdString(), host.toStdString(), port.toStdString());
    QCOMPARE(QString::fromStdString(c.Text), text);
    QCOMPARE(int(c.Field), field);
    // Ok() has to agree with the text: an empty message is an accepted form.
    QCOMPARE(c.Ok(), text.isEmpty());
  }

  // Accepts one to nine digits and nothing else. 999999999 fits a 32-bit integer whose largest
  // value is 2147483647, while 9999999999 does not, so limiting the length avoids overflow. A
  // sign, a letter or an empty text gives the default.
  void Number_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");  // with default -7
    QTest::newRow("a number") << "9212" << 9212;
    QTest::newRow("leading zeros") << "007" << 7;
    QTest::newRow("nine digits") << "999999999" << 999999999;
    QTest::newRow("ten digits") << "9999999999" << -7;
    QTest::newRow("empty") << "" << -7;
    QTest::newRow("a sign") << "-1" << -7;
    QTest::newRow("letters") << "12a" << -7;
  }
  void Number() {
    QFETCH(QString, text);
    QFETCH(int, value);
    // Since a sign is refused, no text can parse to -7, and a result of -7 can be told apart from
    // a parsed number.
    QCOMPARE(LoginNumber(text.toStdString(), -7), value);
  }

  void Requests() {
    // LogInRequest takes no keys as an argument, so they are installed before it is called. The
    // expected password below is computed from this same object; with other keys installed the two
    // would differ.
    TConsoleKeys keys;
    keys.LoginKeyText = "login key text";
    keys.CipherIV = "0123456789abcdef";
    keys.MsnKeyText = "msn key";
    SetConsoleKeys(keys);
    const TRequest login = LogInRequest(3, "admin", "secret");
    QCOMPARE(login.Cmd, std::string("LogIn"));
    QCOMPARE(login.State, int(lsLogIn));
    QCOMPARE(JsonInt(login.Heads, "CompanyID"), 3);
    QCOMPARE(JsonText(login.Heads, "UserName"), std::string("admin"));
    // Never the password as typed.
    QCOMPARE(JsonText(login.Heads, "PassWord"), keys.LoginPassword("secret"));
    // Goes further than inequality: the plain password may not occur even as a part of the encoded
    // one.
    QVERIFY(JsonText(login.Heads, "PassWord").find("secret") == std::string::npos);

    // The company id is the number 3 here, whereas the department request sends it as the text
    // "12" and the user request as a number again. The dumps hold these types fixed.
    const TRequest companies = CompaniesRequest(3);
    QCOMPARE(companies.Cmd + " " + companies.Heads.dump(), std::string(R"(GetEnterPriseInfo {"eid":3})"));
    QCOMPARE(companies.State, int(lsCompanies));
    // The session carries the company and the place of the next one.
    const TRequest depts = DepartmentsRequest(12, 0);
    // The place passed in is that of the current company, and the session stores one more: place 0
    // gives CurrProcessID 1, and place 2 in the user request gives 3. The company id sits beside
    // it.
    QCOMPARE(depts.Cmd + " " + depts.Heads.dump() + " " + depts.Session.dump(),
             std::string(R"(GetDepartmentInfoStream {"eid":"12"} {"CurrEidID":12,"CurrProcessID":1})"));
    QCOMPARE(depts.State, int(lsDepartments));
    const TRequest users = UsersRequest(13, 2);
    QCOMPARE(users.Cmd + " " + users.Heads.dump() + " " + users.Session.dump(),
             std::string(R"(getusersStream {"eid":13,"dept":""} {"CurrEidID":13,"CurrProcessID":3})"));
    QCOMPARE(users.State, int(lsUsers));
  }

  // Acceptance needs an object whose ResponseNo is 200, as a number or as text. A token without a
  // ResponseNo is not enough, and "[200]" fails though the number is in it.
  void Accepted_data() {
    QTest::addColumn<QString>("heads");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("200") << R"({"ResponseNo":200})" << true;
    QTest::newRow("200 as text") << R"({"ResponseNo":"200"})" << true;
    QTest::newRow("refused") << R"({"ResponseNo":-1})" << false;
    QTest::newRow("no ResponseNo") << R"({"Token":"x"})" << false;
    QTest::newRow("not an object") << "[200]" << false;
  }
  void Accepted() {
    QFETCH(QString, heads);
    QFETCH(bool, accepted);
    QCOMPARE(LogInAccepted(ParseJson(heads.toStdString())), accepted);
  }
};

ORV_CORE_TEST(LoginCoreTest)
#include "LoginCoreTest.moc"
