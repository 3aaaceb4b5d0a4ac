// The role member picker's core: the users found, the streams a change of the member list
// takes, their requests, and a department's users filed from their answer.
#include <QtTest>

#include "CoreTestRegistry.h"
#include "console/net/NetWorkStartup.h"
#include "console/ui/core/OrgLoad.h"
#include "console/ui/core/OrgModel.h"
#include "console/ui/core/UserBoxCore.h"
#include "records/UserIDRec.h"
#include "sys/RefCounted.h"
#include "sys/SharedMemory.h"

using namespace corlane;

namespace {
// Joins ids with commas and keeps their order, so a comparison also checks the sequence. Inside
// the body the parameter hides the function's name.
QString Ids(const std::vector<int32_t>& Ids) {
  QStringList out;
  for (int32_t id : Ids) out << QString::number(id);
  return out.join(',');
}

// Writes steps as "+1,2 -3": the sign tells adding from removing, commas join the users of one
// stream and a blank parts the streams.
QString Steps(const std::deque<TUserBoxStep>& Steps) {
  QStringList out;
  for (const TUserBoxStep& s : Steps) out << (s.Add ? "+" : "-") + Ids(s.Users);
  return out.join(' ');
}

// The reverse of Ids for the table's columns. SkipEmptyParts matters: without it "" would split
// into one empty part and toInt() would turn that into user 0.
std::vector<int32_t> Parse(const QString& Text) {
  std::vector<int32_t> out;
  for (const QString& s : Text.split(',', Qt::SkipEmptyParts)) out.push_back(s.toInt());
  return out;
}

// Three users share one real name, one of them in company 3, so a search by name must give several
// hits and still keep to its company. 104 has another name and stands for a miss.
void Directory(TOrgModel& m) {
  AddCompanies(m, {{2, "c"}, {3, "d"}});
  AddCompanyUser(m, 2, {101, "zs", "张三"});
  AddCompanyUser(m, 2, {102, "ls", "张三"});
  AddCompanyUser(m, 3, {103, "ww", "张三"});
  AddCompanyUser(m, 2, {104, "zl", "赵六"});
}
}  // namespace

class UserBoxCoreTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TConsoleNetRuntime> FNet;  // a queue needs the engine, though nothing is sent here

 private slots:
  void initTestCase() { FNet = std::make_unique<TConsoleNetRuntime>(TConsoleNetSettings{}, true); }

  // The last argument of FindCompanyUsers picks the field: true finds "zs" as a login name, false
  // looks for it among the real names and finds nobody. Blanks around the text are dropped, and
  // blank text matches no user instead of all.
  void Find() {
    TOrgModel m;
    Directory(m);
    auto ids = [](const std::vector<TRoleUser*>& Users) {
      std::vector<int32_t> out;
      for (const TRoleUser* u : Users) out.push_back(u->userid);
      return Ids(out);
    };
    QCOMPARE(ids(FindCompanyUsers(m, 2, " 张三 ", false)), QString("101,102"));  // only the company's
    QCOMPARE(ids(FindCompanyUsers(m, 2, "zs", true)), QString("101"));
    QCOMPARE(ids(FindCompanyUsers(m, 2, "zs", false)), QString(""));
    QCOMPARE(ids(FindCompanyUsers(m, 2, "  ", false)), QString(""));
    QCOMPARE(ids(CompanyUsers(m, 2)), QString("101,102,104"));
  }

  // "chosen" is the list wanted, "members" the role's present users and "steps" the streams that
  // lead from one to the other. Streams hold at most three users here, the limit passed by the
  // test.
  void Streams_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("members");
    QTest::addColumn<QString>("steps");
    // Membership decides, not order, so a reordered list needs no stream.
    QTest::newRow("unchanged") << "1,2"
                               << "2,1"
                               << "";
    QTest::newRow("additions in list order") << "1,5,4"
                                             << "1"
                                             << "+5,4";
    // Removals run backwards through the members: 4, 3, then 1, with the chosen 2 passed over.
    QTest::newRow("removals from the last member") << "2"
                                                   << "1,2,3,4"
                                                   << "-4,3,1";
    QTest::newRow("additions before removals") << "9,2"
                                               << "1,2"
                                               << "+9 -1";
    // Seven additions fill streams of 3, 3 and 1. The removals start a stream of their own even
    // though the third has room, since a stream either adds or removes.
    QTest::newRow("three to a stream") << "1,2,3,4,5,6,7"
                                       << "8,9"
                                       << "+1,2,3 +4,5,6 +7 -9,8";
    QTest::newRow("a user chosen twice goes once") << "5,5"
                                                   << ""
                                                   << "+5";
  }
  void Streams() {
    QFETCH(QString, chosen);
    QFETCH(QString, members);
    QFETCH(QString, steps);
    QCOMPARE(Steps(UserBoxSteps(Parse(chosen), Parse(members), 3)), steps);
  }

  void Requests() {
    // The ids travel as records in the request's content, so "user" in the JSON stays empty.
    // Reading the content back with ReadUserIDRecStream checks that both sides agree on the
    // format.
    const TRequest add = UserBoxStreamRequest({true, {7, 8}}, 5, 2);
    QCOMPARE(add.Cmd, std::string("setemp_roleStream"));
    QCOMPARE(add.State, int(ubStream));
    QCOMPARE(JsonText(add.Heads, "json"), std::string("{\"user\":[],\"tag\":2,\"roleid\":5,\"companyid\":2}"));
    TUserIDArrType recs;
    QVERIFY(ReadUserIDRecStream(add.Content, recs));
    QCOMPARE(recs.size(), size_t(2));
    QCOMPARE(recs[1].id, 8);
    // A removal differs from an addition by tag 3 in place of 2 and by the extra dtag.
    const TRequest del = UserBoxStreamRequest({false, {7}}, 5, 2);
    QCOMPARE(JsonText(del.Heads, "json"), std::string("{\"user\":[],\"tag\":3,\"dtag\":1,\"roleid\":5,\"companyid\":2}"));
    const TRequest dept = UserBoxDeptRequest(2, "0102");
    QCOMPARE(dept.Cmd, std::string("GetEmployeeInfo"));
    QCOMPARE(dept.Heads.dump(), std::string("{\"eid\":2,\"dept\":\"0102\"}"));
    // The session repeats company and department, so that the answer's handler knows which
    // department the users belong to; the answer body carries just user ids.
    QCOMPARE(dept.Session.dump(), std::string("{\"eid\":2,\"bm\":\"0102\"}"));
    // Entries with id 0 or without "u" are skipped, while an id sent as text, "102", is still read
    // as a number. A body that isn't an object gives an empty list.
    QCOMPARE(Ids(ParseDeptUserIds("{\"emp\":[{\"u\":101},{\"u\":0},{\"x\":1},{\"u\":\"102\"}]}")), QString("101,102"));
    QCOMPARE(Ids(ParseDeptUserIds("[1]")), QString(""));
  }

  // A department's answer files its users in the model once; no answer lets it be asked again.
  void DeptAnswers() {
    TOrgModel m;
    Directory(m);
    AddDepartment(m, 2, {"01", "", "A", 0});
    QStringList seen;
    // Held by a plain pointer so that the test can destroy the core early and look at the model
    // afterwards. The callback captures locals by reference, so they must outlive the core. Of the
    // five events, just the first is set.
    auto* core = new TUserBoxCore(
        nullptr, m, 5, 2, {101},
        {[&](const std::string& bm, const std::vector<int32_t>& users) { seen << QString::fromStdString(bm) + ":" + Ids(users); },
         {},
         {},
         {},
         {}});
    // Must be the same key the core builds for this department; with another one the checks below
    // would look at an entry the core never touches.
    const std::string key = DeptKey(2, "01") + "_1";
    // Request and answer carry the same session. When Answered is false, the request is dispatched
    // with a null answer, which stands for a lost connection or time-out.
    auto dispatch = [&](bool Answered) {
      const TJson session = {{"CurrProcessState", int(ubDeptUsers)}, {"eid", 2}, {"bm", "01"}};
      auto request = TRef<TIMPacket>::Adopt(new TIMPacket());
      request->SetHeads({{"Request-Session", session}});
      auto answer = TRef<TIMPacket>::Adopt(new TIMPacket());
      answer->SetHeads({{"Request-Session", session}});
      auto* content = new TSharedMemory();
      content->Write("{\"emp\":[{\"u\":101},{\"u\":104}]}");
      answer->SetContent(content);  // adopted
      core->Routes().Dispatch(Answered ? answer.get() : nullptr, request.get());
    };
    // Puts the model in the state of a load under way, so the unanswered dispatch has a mark to
    // clear. If it stayed Pending, the department could not be told from one still loading.
    m.SetDeptLoad(key, TDeptLoad::Pending);
    dispatch(false);
    QVERIFY(!m.DeptLoad(key));
    QVERIFY(seen.isEmpty());
    dispatch(true);
    dispatch(true);
    // A repeated answer is reported again to the page, but the model must not gain second records;
    // the EmpList size below checks that.
    QCOMPARE(seen, QStringList({"01:101,104", "01:101,104"}));
    QCOMPARE(m.DeptLoad(key), std::optional<TDeptLoad>(TDeptLoad::Loaded));
    const TEmployee* e = m.Employee(2, "01", 104);
    QVERIFY(e);
    // The answer held only the id 104. The real name comes from the company user that Directory
    // added to the model.
    QCOMPARE(e->realname, std::string("赵六"));
    QCOMPARE(m.EmpList.size(), size_t(2));  // filed once
    // Known now: a press shows them without asking, a second press of the same does nothing.
    QCOMPARE(Ids(core->OpenDept("01").value_or(std::vector<int32_t>{-1})), QString("101,104"));
    QVERIFY(!core->OpenDept("01"));
    QCOMPARE(core->StreamsLeft(), size_t(0));
    // The core was built with member 101, so confirming the same list yields no steps and returns
    // false.
    QVERIFY(!core->Confirm({101}));  // nothing to store
    delete core;
    // Destroying the core must not take back a finished load: the users are filed in the model and
    // stay known to the next core.
    QCOMPARE(m.DeptLoad(key), std::optional<TDeptLoad>(TDeptLoad::Loaded));
  }
};

ORV_CORE_TEST(UserBoxCoreTest)
#include "UserBoxCoreTest.moc"
