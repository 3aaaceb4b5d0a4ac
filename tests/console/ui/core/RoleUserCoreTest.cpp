// The role members dialog's core: its requests and where each answer leads.
#include <QtTest>

#include "CoreTestRegistry.h"
#include "console/ui/core/RoleUserCore.h"

using namespace corlane;

namespace {
// Joins command, "json" text, state number and session dump with single spaces, so one string
// comparison covers a whole request. The get<std::string>() call needs the "json" head to be a
// string holding JSON text, not a nested object. Key order counts in the comparison.
QString Dump(const TRequest& R) {
  // The "json" head as its text holds it.
  return QString::fromStdString(R.Cmd + " " + R.Heads["json"].get<std::string>() + " " + std::to_string(R.State) + " " +
                                R.Session.dump());
}
}  // namespace

// Two table-driven tests cover both ends of a role change: Requests compares built requests as
// text, Answers feeds a state, a tag and a success flag to RoleUserAnswer. The session tag that
// Requests expects is the tag Answers passes back in, so a change to one table usually needs the
// other.
class RoleUserCoreTest : public QObject {
  Q_OBJECT

 private slots:
  void Requests_data() {
    QTest::addColumn<QString>("got");
    QTest::addColumn<QString>("want");
    const std::vector<int32_t> users{101, 102};
    // The last flag chooses the session tag, 1 for a cut and 2 for a copy, while the tag inside
    // the JSON stays 1 in both rows.
    QTest::newRow("add for a cut")
        << Dump(RoleUsersAddRequest(users, 7, 2, true))
        << R"(setemp_role {"user":[{"u":101},{"u":102}],"tag":1,"roleid":7,"companyid":2} 1 {"tag":1})";
    QTest::newRow("add for a copy") << Dump(RoleUsersAddRequest({101}, 7, 2, false))
                                    << R"(setemp_role {"user":[{"u":101}],"tag":1,"roleid":7,"companyid":2} 1 {"tag":2})";
    // With the flag false the users leave role 5 alone: dtag is 1 and the session tag repeats it.
    // The state comes from the last argument, here ruCut, printed as 0.
    QTest::newRow("the cut's removal")
        << Dump(RoleUsersRemoveRequest(users, 5, 2, false, ruCut))
        << R"(setemp_role {"user":[{"u":101},{"u":102}],"tag":3,"dtag":1,"roleid":5,"companyid":2} 0 {"tag":1})";
    // The flag set to true turns dtag and the session tag to 2; ruDelete is printed as state 2.
    QTest::newRow("out of every role")
        << Dump(RoleUsersRemoveRequest({101}, 5, 2, true, ruDelete))
        << R"(setemp_role {"user":[{"u":101}],"tag":3,"dtag":2,"roleid":5,"companyid":2} 2 {"tag":2})";
    // An empty list still yields a full request with "user":[], so the builder itself does not
    // hold back a request without users.
    QTest::newRow("no users") << Dump(RoleUsersRemoveRequest({}, 5, 2, false, ruDelete))
                              << R"(setemp_role {"user":[],"tag":3,"dtag":1,"roleid":5,"companyid":2} 2 {"tag":1})";
  }
  void Requests() {
    QFETCH(QString, got);
    QFETCH(QString, want);
    QCOMPARE(got, want);
  }

  void Answers_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("tag");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("stored");  // -1: none
    QTest::addColumn<bool>("follows");
    QTest::addColumn<bool>("done");
    QTest::addColumn<QString>("refusal");
    // Stands for an empty optional in the int column, which works as long as no TRoleUserStep has
    // the value -1.
    const int none = -1;
    // A cut takes two requests. After the add, Follows is true and Done is false; the stored
    // removal, state ruCut, then gives Done.
    QTest::newRow("cut: added, the removal follows")
        << int(ruAdd) << 1 << true << int(TRoleUserStep::Added) << true << false << "";
    QTest::newRow("copy: added, done") << int(ruAdd) << 2 << true << int(TRoleUserStep::Added) << false << true << "";
    // Follows stays false on a refused add, so the removal is not asked for and the users keep
    // their old role.
    QTest::newRow("add refused: nothing lost") << int(ruAdd) << 1 << false << none << false << false << "移动用户失败";
    QTest::newRow("cut stored") << int(ruCut) << 1 << true << int(TRoleUserStep::Cut) << false << true << "";
    QTest::newRow("cut refused") << int(ruCut) << 1 << false << none << false << false << "移动用户失败";
    QTest::newRow("removed") << int(ruDelete) << 1 << true << int(TRoleUserStep::Removed) << false << true << "";
    QTest::newRow("removed everywhere") << int(ruDelete) << 2 << true << int(TRoleUserStep::RemovedEverywhere) << false << true
                                        << "";
    QTest::newRow("removal refused") << int(ruDelete) << 2 << false << none << false << false << "删除用户失败";
    // 9 is none of the three states, so even a successful answer stores nothing, ends nothing and
    // gives no refusal text.
    QTest::newRow("another state") << 9 << 1 << true << none << false << false << "";
  }
  void Answers() {
    QFETCH(int, state);
    QFETCH(int, tag);
    QFETCH(bool, ok);
    QFETCH(int, stored);
    QFETCH(bool, follows);
    QFETCH(bool, done);
    QFETCH(QString, refusal);
    const TRoleUserNext next = RoleUserAnswer(state, tag, ok);
    // Flattens the optional step to an int to match the table's column, with -1 for no step.
    QCOMPARE(next.Stored ? int(*next.Stored) : -1, stored);
    QCOMPARE(next.Follows, follows);
    QCOMPARE(next.Done, done);
    QCOMPARE(QString::fromStdString(next.Refusal), refusal);
  }
};

// Q_OBJECT in a .cpp file needs moc's output included after the class; without that include the
// meta-object code is undefined at link time.
ORV_CORE_TEST(RoleUserCoreTest)
#include "RoleUserCoreTest.moc"
