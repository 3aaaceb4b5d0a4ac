// The user page's core: its requests, what it reads from their answers, and the cache
// changes an answer makes (only when the server says "成功").
#include <QtTest>
#include <memory>

#include "CoreExchange.h"
#include "CoreTestRegistry.h"
#include "console/net/NetWorkStartup.h"
#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/OrgLoad.h"
#include "console/ui/core/OrgModel.h"
#include "console/ui/core/StateDispatcher.h"
#include "console/ui/core/UserInfoCore.h"
#include "sys/RefCounted.h"

using namespace corlane;
using corlane::coretests::TExchange;

namespace {
// Puts command, all heads, state and session on one line. A request without a session ends in
// "null".
QString Dump(const TRequest& R) {
  return QString::fromStdString(R.Cmd + " " + R.Heads.dump() + " " + std::to_string(R.State) + " " + R.Session.dump());
}

/// What the core told its page, one line each.
struct TSeen {
  // The tests compare these lines in order, so they check which events fired, how often and in
  // what sequence.
  QStringList Lines;
  // The handlers are given by position, so their order must match the members of TEvents. Each
  // captures this, so a TSeen must stay in place and outlive the core; the tests declare it before
  // the core, and locals are destroyed in reverse order.
  TUserInfoCore::TEvents Events() {
    return {
        [this](const std::optional<std::vector<std::string>>& D) {
          QStringList ids;
          if (D)
            for (const std::string& id : *D) ids << QString::fromStdString(id);
          // Keeps an empty optional apart from a list: "depts none" means that no departments were
          // read.
          Lines << (D ? "depts " + ids.join(',') : "depts none");
        },
        [this](int32_t U, const std::string& Bm, const std::string& Path) {
          Lines << QString("added %1 %2 %3").arg(U).arg(QString::fromStdString(Bm), QString::fromStdString(Path));
        },
        [this](int32_t U, const std::string& Bm) { Lines << QString("removed %1 %2").arg(U).arg(QString::fromStdString(Bm)); },
        [this] { Lines << "name free"; },
        [this](TEmployee* E, const std::string& T) {
          // Writes 0 when the event comes without a record, so a null pointer is seen as a failed
          // comparison and not as a crash.
          Lines << QString("saved %1 %2").arg(E ? E->userid : 0).arg(QString::fromStdString(T));
        },
        [this](TEmployee* E) { Lines << QString("power %1").arg(E->userid); },
        [this](TUserRefusal W, const std::string& T, TEmployee*) {
          // The refusal is written as its enum number, so the expected texts below change if
          // TUserRefusal is reordered. The record passed along is not written.
          Lines << QString("refused %1 %2").arg(int(W)).arg(QString::fromStdString(T));
        }};
  }
};
}  // namespace

class UserInfoCoreTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TConsoleNetRuntime> FNet;  // a queue needs the engine, though nothing is sent here

 private slots:
  void initTestCase() { FNet = std::make_unique<TConsoleNetRuntime>(TConsoleNetSettings{}, true); }
  // Ends the engine after the last test slot instead of leaving it to the destructor of the test
  // object.
  void cleanupTestCase() { FNet.reset(); }

  void Requests_data() {
    QTest::addColumn<QString>("got");
    QTest::addColumn<QString>("want");
    TUserPageValues v;
    v.username = "zs";
    v.realname = "张三";
    v.duty = "";
    v.mail = "z@x";
    v.sex = "男";
    v.powerid = 5;
    // Dumps the request while the table is being built, so the test itself compares two strings.
    auto row = [](const char* Name, const TRequest& R, const QString& Want) { QTest::newRow(Name) << Dump(R) << Want; };
    // Ids go out as text in the EmpInDepts and SetUserPowerID heads, but as numbers in the
    // sessions. The name check sends its company as a number.
    row("a user's departments", UserDeptsRequest(2, 101), R"(EmpInDepts {"eid":"2","userid":"101","tag":"0"} 4 null)");
    // The session holds what the heads lack: the department the user's record is in now, "bm", and
    // the path to show. On success the handler needs them to copy the record from 01 to 0102.
    row("into a department", AddDeptRequest(2, 101, "01", "0102", "5", "A/B"),
        R"(EmpInDepts {"eid":"2","userid":"101","dept":"0102","sort":"5","tag":"1"} 0 )"
        R"({"bm":"01","newbm":"0102","userid":101,"eid":2,"path":"A/B"})");
    row("out of a department", DelDeptRequest(2, 101, "0102"),
        R"(EmpInDepts {"eid":"2","userid":"101","dept":"0102","tag":"2"} 1 {"bm":"0102","userid":101,"eid":2})");
    row("the name check", NameCheckRequest("zs", 2), R"(EmpUserNameCheck {"username":"zs","eid":2} 2 null)");
    // The expected page is built with UserPageSession itself, so this row checks that the page is
    // nested beside SessionID, not which fields it has.
    row("the weight", PowerRequest(101, "01", 2, "5", v, 9),
        QString::fromStdString(R"(SetUserPowerID {"userid":"101","dept":"01","eid":"2","powerid":"5"} 7 {"SessionID":9,"page":)" +
                               UserPageSession(v).dump() + "}"));
  }
  void Requests() {
    QFETCH(QString, got);
    QFETCH(QString, want);
    QCOMPARE(got, want);
  }

  void EditSendsThePage() {
    TUserPageValues v;
    v.username = "zs";
    v.realname = "张三";
    v.telphone = "010";
    // The page also travels in the session, from where GetUserPage reads it back when the answer
    // arrives.
    const TRequest r = EmployeeEditRequest(101, 2, v, 9);
    QCOMPARE(r.Cmd, std::string("EmployeeEdit"));
    QCOMPARE(r.State, int(usEmployeeEdit));
    // Emptied fields go as "", the fields the page does not hold as "null".
    QCOMPARE(JsonText(r.Heads, "duty"), std::string());
    QCOMPARE(JsonText(r.Heads, "telphone"), std::string("010"));
    // The password is not a field of TUserPageValues, so it goes as the word "null", apart from
    // duty, which was left empty and goes as "".
    QCOMPARE(JsonText(r.Heads, "password"), std::string("null"));
    QCOMPARE(JsonText(r.Heads, "realname"), std::string("张三"));
    QCOMPARE(GetUserPage(TJson{{"Request-Session", r.Session}}).realname, std::string("张三"));
    QCOMPARE(JsonInt(r.Session, "SessionID"), 9);
  }

  // The server's text is a comma-separated list of department ids. Blanks around it are dropped,
  // and text with nothing left gives no list at all instead of a list with one empty id.
  void Depts_data() {
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("depts");
    QTest::newRow("two") << "01,0102"
                         << "01|0102";
    QTest::newRow("one, blanks around") << " 01 "
                                        << "01";
    QTest::newRow("none") << ""
                          << "none";
    QTest::newRow("blanks only") << "  "
                                 << "none";
  }
  void Depts() {
    QFETCH(QString, result);
    QFETCH(QString, depts);
    const auto got = ParseUserDepts(result.toStdString());
    QStringList ids;
    if (got)
      for (const std::string& id : *got) ids << QString::fromStdString(id);
    // Joined with '|' and not with a comma, so a text that was not split would show up as
    // "01,0102" and fail.
    QCOMPARE(got ? ids.join('|') : QString("none"), depts);
  }

  // NameTaken accepts the result as a boolean or as the text "true". A missing result counts as
  // not taken.
  void Names_data() {
    QTest::addColumn<QString>("heads");
    QTest::addColumn<bool>("taken");
    QTest::newRow("true") << R"({"result":true})" << true;
    QTest::newRow("false") << R"({"result":false})" << false;
    QTest::newRow("true as text") << R"({"result":"true"})" << true;
    QTest::newRow("no result") << R"({})" << false;
  }
  void Names() {
    QFETCH(QString, heads);
    QFETCH(bool, taken);
    QCOMPARE(NameTaken(ParseJson(heads.toStdString())), taken);
  }

  void Check() {
    TUserPageValues v;
    // CheckUserPage gives the first refusal with its text, or an empty optional for a page that
    // may be sent. With both names empty, the login name is reported first.
    QCOMPARE(int(CheckUserPage(v)->first), int(TUserRefusal::UserName));
    v.username = "zs";
    QCOMPARE(CheckUserPage(v)->second, std::string("姓名不能为空！"));
    v.realname = "张三";
    QVERIFY(!CheckUserPage(v));
  }

  // Memberships: the cache copies or drops the record only on "成功"; the page hears first.
  void Memberships_data() {
    QTest::addColumn<bool>("add");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("seen");
    QTest::addColumn<QString>("records");  // the user's departments in the cache
    QTest::newRow("added") << true << "成功"
                           << "added 101 0102 A/B"
                           << "01 0102";
    // The blank at the end belongs to the expected refusal text; QCOMPARE fails without it.
    QTest::newRow("add refused") << true << "失败"
                                 << "refused 0 添加人员所属部门息失败，所属部门已经存在！ "
                                 << "01";
    // 01 was the user's sole department, so after the removal neither lookup finds a record.
    QTest::newRow("removed") << false << "成功"
                             << "removed 101 01"
                             << "";
    QTest::newRow("remove refused") << false << "失败"
                                    << "refused 1 删除人员所属部门失败!"
                                    << "01";
  }
  void Memberships() {
    QFETCH(bool, add);
    QFETCH(QString, result);
    QFETCH(QString, seen);
    QFETCH(QString, records);
    TOrgModel m;
    AddCompanies(m, {{2, "c"}});
    AddDepartment(m, 2, {"01", "", "A", 0});
    // Department 0102 names 01 as its parent, so 01 is added first.
    AddDepartment(m, 2, {"0102", "01", "B", 0});
    QVERIFY(AddDeptEmployee(m, 2, "01", {101, 0, "zs", "张三"}));
    // The core gets the queue and the routes from outside and is declared after them, so it is
    // destroyed while both still exist. The queue stays unused: TExchange hands request and answer
    // straight to the routes.
    TRequestQueue queue;
    TStateDispatcher routes;
    TSeen s;
    TUserInfoCore core(m, queue, routes, s.Events());
    // The "add" column picks the request, and with it the state that leads to the handler under
    // test. An add starts from the record in 01 and aims at 0102; a removal takes away the record
    // in 01.
    const TRequest r = add ? AddDeptRequest(2, 101, "01", "0102", "0", "A/B") : DelDeptRequest(2, 101, "01");
    TExchange(r, {{"result", result.toStdString()}}).To(routes);
    QCOMPARE(s.Lines.join('\n'), seen);
    QStringList in;
    // Asks the cache about both departments, so an added record, a lost one and an untouched one
    // are all seen.
    for (const char* bm : {"01", "0102"})
      if (m.Employee(2, bm, 101)) in << bm;
    QCOMPARE(in.join(' '), records);
  }

  // A saved page reaches the record it was sent for, with what was sent.
  void Saves_data() {
    // Both ways of saving run through one test: the state picks the request, and "realname" is
    // what the cached record must hold afterwards.
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("seen");
    QTest::addColumn<QString>("realname");
    QTest::newRow("saved") << int(usEmployeeEdit) << "成功"
                           << "saved 101 人员信息更新成功"
                           << "李四";
    // Any result other than "成功" is a refusal, and the server's text is added to the message. The
    // record keeps its old name.
    QTest::newRow("save refused") << int(usEmployeeEdit) << "重名"
                                  << "refused 5 人员信息更新失败,重名"
                                  << "张三";
    // A saved weight writes the page's other values too: the record gets the new real name, though
    // the SetUserPowerID heads hold no name. The values come from the page in the session.
    QTest::newRow("weight saved") << int(usPowerID) << "成功"
                                  << "power 101"
                                  << "李四";
    // An empty result is a refusal as well; the message then ends at its comma.
    QTest::newRow("weight refused") << int(usPowerID) << ""
                                    << "refused 6 人员信息更新失败,"
                                    << "张三";
  }
  void Saves() {
    QFETCH(int, state);
    QFETCH(QString, result);
    QFETCH(QString, seen);
    QFETCH(QString, realname);
    TOrgModel m;
    AddCompanies(m, {{2, "c"}});
    AddDepartment(m, 2, {"01", "", "A", 0});
    // Kept to read the record after the exchange. Its Ref() goes into the request's session, which
    // is how the answer finds this very record.
    TEmployee* e = AddDeptEmployee(m, 2, "01", {101, 0, "zs", "张三"});
    QVERIFY(e);
    TRequestQueue queue;
    TStateDispatcher routes;
    TSeen s;
    TUserInfoCore core(m, queue, routes, s.Events());
    TUserPageValues v;
    v.username = "zs";
    // Differs from the cached name, so the final comparison tells whether the page was written to
    // the record.
    v.realname = "李四";
    v.powerid = 3;
    const TRequest r =
        state == usEmployeeEdit ? EmployeeEditRequest(101, 2, v, e->Ref()) : PowerRequest(101, "01", 2, "3", v, e->Ref());
    TExchange(r, {{"result", result.toStdString()}}).To(routes);
    QCOMPARE(s.Lines.join('\n'), seen);
    QCOMPARE(QString::fromStdString(e->realname), realname);
  }

  // Four answers go through one core in turn, and the lines must come out in the same order. A
  // false result means the name is free, a true one that it is taken.
  void NameCheckAnswers() {
    TOrgModel m;
    TRequestQueue queue;
    TStateDispatcher routes;
    TSeen s;
    TUserInfoCore core(m, queue, routes, s.Events());
    TExchange(NameCheckRequest("zs", 2), {{"result", false}}).To(routes);
    TExchange(NameCheckRequest("zs", 2), {{"result", true}}).To(routes);
    TExchange(UserDeptsRequest(2, 101), {{"result", "01,02"}}).To(routes);
    // An empty department text is still reported, as "none", so the page hears of an answer that
    // brought no departments.
    TExchange(UserDeptsRequest(2, 101), {{"result", ""}}).To(routes);
    // The answers hold no more than a result, so the 'zs' in the refusal text comes from the
    // request.
    QCOMPARE(s.Lines, (QStringList{"name free", "refused 4 登录名:'zs' 已经存在，系统不允许相同的用户存在！", "depts 01,02",
                                   "depts none"}));
  }
};

ORV_CORE_TEST(UserInfoCoreTest)
#include "UserInfoCoreTest.moc"
