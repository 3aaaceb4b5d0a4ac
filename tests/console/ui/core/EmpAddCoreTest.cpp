// The user addition's core: the entries refused, the requests, the name check's verdicts and
// the records an added user gets in the model.
#include <QtTest>

#include "CoreExchange.h"
#include "CoreTestRegistry.h"
#include "base/Digest.h"
#include "base/TextUtils.h"
#include "console/net/NetWorkStartup.h"
#include "console/ui/core/EmpAddCore.h"
#include "console/ui/core/OrgLoad.h"
#include "console/ui/core/OrgModel.h"
#include "sys/RefCounted.h"

using namespace corlane;
using corlane::coretests::TExchange;

// Tests what happens when an administrator adds a user, from the typed entries to the records in
// the model. The first tests call free functions with plain values: entry check, request builders,
// answer readers. Answers then joins them: it builds a request with those same builders, passes it
// with a prepared result to the routes of a TEmpAddCore over a small model, and compares the text
// its callbacks wrote, in order. The network runtime is created once and shared by the tests.
class EmpAddCoreTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TConsoleNetRuntime> FNet;  // a queue needs the engine, though nothing is sent here

 private slots:
  // Qt Test calls initTestCase once, before the first test function, so the runtime exists by the
  // time Answers constructs a core. The member keeps it alive until the test object goes.
  void initTestCase() { FNet = std::make_unique<TConsoleNetRuntime>(TConsoleNetSettings{}, true); }

  // The three refusing rows each spoil one entry. A single space as the login name and two spaces
  // as the password are refused just as an empty full name is, so blanks do not count as input.
  // The accepted row expects both an empty text and efNone.
  void Checks_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("real");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("field");
    QTest::newRow("no login name") << " "
                                   << "张三"
                                   << "1"
                                   << "登录名不能为空！" << int(efUserName);
    QTest::newRow("no full name") << "zs"
                                  << ""
                                  << "1"
                                  << "姓名不能为空！" << int(efRealName);
    QTest::newRow("no password") << "zs"
                                 << "张三"
                                 << "  "
                                 << "密码不能为空！" << int(efPassword);
    QTest::newRow("complete") << "zs"
                              << "张三"
                              << "1"
                              << "" << int(efNone);
  }
  void Checks() {
    QFETCH(QString, user);
    QFETCH(QString, real);
    QFETCH(QString, password);
    QFETCH(QString, text);
    QFETCH(int, field);
    const TEmpAddCheck c = CheckEmpAdd(user.toStdString(), real.toStdString(), password.toStdString());
    QCOMPARE(QString::fromStdString(c.Text), text);
    QCOMPARE(int(c.Field), field);
  }

  // The name is trimmed, " zs " becoming "zs", and the company id 2 travels as the text "2".
  // Comparing the whole dump fixes the order of the heads and their JSON types as well as their
  // values.
  void Requests() {
    const TRequest check = EmpNameCheckRequest(" zs ", 2);
    QCOMPARE(check.Cmd, std::string("EmpUserNameCheck"));
    QCOMPARE(check.Heads.dump(), std::string("{\"username\":\"zs\",\"eid\":\"2\"}"));
    QCOMPARE(check.State, int(eaNameCheck));
    // The list has two entries but both are empty ids, so no department is left and the builder
    // returns an empty optional instead of a request.
    QVERIFY(!EmpAddRequest("zs", 2, {"张三", "", "p", {"", ""}}));  // no department
    const std::optional<TRequest> add = EmpAddRequest("zs", 2, {"张三", "139", " p ", {"01", "", "0102"}});
    QVERIFY(add);
    QCOMPARE(add->Cmd, std::string("EmployeeAdd"));
    QCOMPARE(add->State, int(eaAdd));
    // The empty id in the middle is dropped before joining: {"01", "", "0102"} gives "01,0102" and
    // not "01,,0102".
    QCOMPARE(JsonText(add->Heads, "dept"), std::string("01,0102"));
    // The typed password is " p ", yet both the digest and the Base64 text are those of "p":
    // trimming comes before either encoding. Trimming after the digest would give a different
    // value.
    QCOMPARE(JsonText(add->Heads, "password"), MD5String("p"));
    QCOMPARE(JsonText(add->Heads, "ps"), MimeBase64("p"));
    QCOMPARE(JsonText(add->Heads, "eid"), std::string("2"));
    // The session holds the typed login name, full name and mobile number; the password and the
    // departments stay out of it.
    QCOMPARE(add->Session.dump(), std::string("{\"username\":\"zs\",\"realname\":\"张三\",\"mobile\":\"139\"}"));
  }

  // A true result means the name is taken, a false one that it is free, as a JSON Boolean or as
  // text in either case. Other results are refusals. The number 0 is among them: reading it as
  // false would report a name as free without a clear answer.
  void NameCheck_data() {
    QTest::addColumn<QString>("heads");
    QTest::addColumn<int>("verdict");
    QTest::newRow("taken") << "{\"result\":true}" << int(TEmpNameVerdict::Taken);
    QTest::newRow("taken as text") << "{\"result\":\"True\"}" << int(TEmpNameVerdict::Taken);
    QTest::newRow("free") << "{\"result\":false}" << int(TEmpNameVerdict::Free);
    QTest::newRow("free as text") << "{\"result\":\"FALSE\"}" << int(TEmpNameVerdict::Free);
    QTest::newRow("a refusal") << "{\"result\":\"失败\"}" << int(TEmpNameVerdict::Refused);
    QTest::newRow("no result") << "{}" << int(TEmpNameVerdict::Refused);
    QTest::newRow("a number") << "{\"result\":0}" << int(TEmpNameVerdict::Refused);
  }
  void NameCheck() {
    QFETCH(QString, heads);
    QFETCH(int, verdict);
    QCOMPARE(int(ParseNameCheck(ParseJson(heads.toStdString()))), verdict);
  }

  // An id has to be positive and fit 32 bits. 4294967297 is 2^32 + 1, which cut to 32 bits would
  // become 1, a plausible id of some other user; the row expects no id instead.
  void AddedUser_data() {
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("id");  // 0: none
    QTest::newRow("an id") << "105" << 105;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("negative") << "-1" << 0;
    QTest::newRow("text") << "登录名重复" << 0;
    QTest::newRow("past 32 bits") << "4294967297" << 0;
    QTest::newRow("empty") << "" << 0;
  }
  void AddedUser() {
    QFETCH(QString, result);
    QFETCH(int, id);
    // An empty optional reads as 0 here, which is how the rows mark a result without an id.
    QCOMPARE(ParseAddedUser(result.toStdString()).value_or(0), id);
  }

  // Empty parts are dropped wherever they stand: "01,,0102," splits into four parts, of which two
  // are empty, and leaves two ids. An empty text gives an empty list and not a list with one empty
  // id.
  void Split() {
    QCOMPARE(SplitIdList("01,,0102,"), std::vector<std::string>({"01", "0102"}));
    QVERIFY(SplitIdList("").empty());
  }

  // The answers: what the form is told, and the records of an added user.
  void Answers_data() {
    // The state chooses which request is answered, and seen is what the callbacks write, one line
    // per call. The number after "refused" is the field handed to the callback.
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("seen");
    QTest::newRow("name taken") << int(eaNameCheck) << "true"
                                << "refused 1 登录名:'zs' 已经存在，系统不允许相同的用户存在！";
    QTest::newRow("check refused") << int(eaNameCheck) << "x"
                                   << "refused 0 添加人员信息失败！";
    // One record is filed for each of the two departments, and both come before the closing
    // "added". A change that reports success before filing breaks this row.
    QTest::newRow("added") << int(eaAdd) << "105"
                           << "filed 105 01 139\nfiled 105 0102 139\nadded";
    // A result that speaks of a repeated user name gets its own message, while the plain "error"
    // of the next row gets the general one.
    QTest::newRow("a duplicate") << int(eaAdd) << "用户名重复"
                                 << "refused 0 添加人员信息失败，登录名已经存在，不允许重复！";
    QTest::newRow("add refused") << int(eaAdd) << "error"
                                 << "refused 0 添加人员信息失败！";
  }
  // Runs one answer through the core and checks two effects: the callback lines, and whether user
  // 105 is in the model's directory afterwards.
  void Answers() {
    QFETCH(int, state);
    QFETCH(QString, result);
    QFETCH(QString, seen);
    // The model holds company 2 and the two departments the add request names, 0102 below 01. It
    // and the list of lines are declared before the core, so they outlive the core and the
    // callbacks that refer to them.
    TOrgModel m;
    AddCompanies(m, {{2, "c"}});
    AddDepartment(m, 2, {"01", "", "A", 0});
    AddDepartment(m, 2, {"0102", "01", "B", 0});
    QStringList lines;
    TEmpAddCore core(
        nullptr, m, 2,
        {[] {
           return TEmpAddForm{"张三", "139", "p", {}};
         },
         [&](const std::string& t, TEmpAddField f) { lines << QString::fromStdString("refused " + std::to_string(f) + " " + t); },
         [&](TEmployee* e) {
           lines << QString::fromStdString("filed " + std::to_string(e->userid) + " " + e->deptid + " " + e->mobile);
         },
         [&] { lines << "added"; }});
    // The optional is dereferenced without a test because this form names two departments, and a
    // form with at least one gets a request.
    TRequest r =
        state == eaNameCheck ? EmpNameCheckRequest("zs", 2) : *EmpAddRequest("zs", 2, {"张三", "139", "p", {"01", "0102"}});
    // Just the word "true" is turned into a JSON Boolean. The other results go as text, so the new
    // id arrives as "105" and has to be parsed.
    TExchange(r, {{"result", result == "true" ? TJson(true) : TJson(result.toStdString())}}).To(core.Routes());
    QCOMPARE(lines.join('\n'), seen);
    const bool added = seen.endsWith("added");
    // The directory is keyed by the id in decimal text. Refused answers must leave no entry, hence
    // the expected count of 0 for them.
    QCOMPARE(m.UserHash.count("105"), size_t(added ? 1 : 0));
    if (added) QCOMPARE(m.UserHash.at("105")->realname, std::string("张三"));
  }
};

ORV_CORE_TEST(EmpAddCoreTest)
#include "EmpAddCoreTest.moc"
