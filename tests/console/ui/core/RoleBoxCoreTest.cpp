// The role dialog's core: its requests and the values of its answers.
#include <QtTest>

#include "CoreTestRegistry.h"
#include "console/ui/core/RoleBoxCore.h"

using namespace corlane;

namespace {
/// The command, the "json" head as its text holds it (or the heads), the state and the session.
QString Dump(const TRequest& R) {
  // When a json head exists, it is a text with the object inside, and taking it as a string avoids
  // a second layer of escaped quotes. The contains check must come first, since reading a missing
  // key of a const object is undefined.
  const std::string heads = R.Heads.contains("json") ? R.Heads["json"].get<std::string>() : R.Heads.dump();
  return QString::fromStdString(R.Cmd + " " + heads + " " + std::to_string(R.State) + " " + R.Session.dump());
}
}  // namespace

// Checks both directions of the dialog's traffic. Among the answers, a list of rights that is
// empty differs from one that cannot be read, and an id that cannot be used becomes -1.
class RoleBoxCoreTest : public QObject {
  Q_OBJECT

 private slots:
  // The requests are built and dumped while the table is filled, not in the test slot. An
  // exception from one of them would therefore hit the whole table, not a single row.
  void Requests_data() {
    QTest::addColumn<QString>("got");
    QTest::addColumn<QString>("want");
    // The null at the end is the session: this request sets none.
    QTest::newRow("rights of a role") << Dump(RoleRightsRequest(7, 2)) << R"(getrole_right {"id":7,"eid":2} 6 null)";
    // The first argument is the tag. With 1, a new role, the id 7 passed in is ignored and roleid
    // goes out as 0; with 2, in the next row, 7 is kept.
    QTest::newRow("a new role") << Dump(RoleSaveRequest(1, 7, "r", "d", 2))
                                << R"(setrole {"roleid":0,"caption":"r","des":"d","tag":1,"companyid":2} 0 {"gtag":1})";
    QTest::newRow("a renamed role") << Dump(RoleSaveRequest(2, 7, "r", "", 2))
                                    << R"(setrole {"roleid":7,"caption":"r","des":"","tag":2,"companyid":2} 0 {"gtag":2})";
    QTest::newRow("its rights") << Dump(RoleRightsSaveRequest(2, 7, "r", "d", 2, {1, 30}))
                                << R"(setrole_right {"roleid":7,"caption":"r","des":"d","tag":2,"companyid":2,)"
                                   R"("rights":[{"rightid":1},{"rightid":30}]} 1 {"gtag":2})";
    // Here tag 1 does not reset the id: 9 is sent as given, unlike in the request that saves the
    // role itself. An empty list of rights is still written as [], not left out.
    QTest::newRow("no rights")
        << Dump(RoleRightsSaveRequest(1, 9, "r", "d", 2, {}))
        << R"(setrole_right {"roleid":9,"caption":"r","des":"d","tag":1,"companyid":2,"rights":[]} 1 {"gtag":1})";
    // The limits are passed as finished JSON text and stay a quoted string, "[1]", not a nested
    // array.
    QTest::newRow("limits") << Dump(RoleLimitRequest("[1]", 9, 2))
                            << R"(RoleRightLimit {"action":1,"type":0,"limit":"[1]","roleid":9,"companyid":2} -1 {"itag":1})";
  }
  void Requests() {
    QFETCH(QString, got);
    QFETCH(QString, want);
    QCOMPARE(got, want);
  }

  void RightIds_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("ids");
    QTest::newRow("rights") << R"({"role_right":[{"rightid":1},{"rightid":30}]})" << true << "1,30";
    // An empty array is a valid answer, a role without rights. The rows below expect no value at
    // all, although their ids column is empty too.
    QTest::newRow("none") << R"({"role_right":[]})" << true << "";
    QTest::newRow("no such array") << R"({"right":[{"rightid":1}]})" << false << "";
    QTest::newRow("not an array") << R"({"role_right":1})" << false << "";
    QTest::newRow("unreadable") << "role_right" << false << "";
  }
  void RightIds() {
    QFETCH(QString, body);
    QFETCH(bool, read);
    QFETCH(QString, ids);
    const auto got = ParseRoleRightIds(body.toStdString());
    // This is what separates "no rights" from "not readable", since the joined list is empty in
    // both cases.
    QCOMPARE(got.has_value(), read);
    QStringList list;
    if (got)
      for (int32_t id : *got) list << QString::number(id);
    QCOMPARE(list.join(','), ids);
  }

  void CreatedIds_data() {
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("id");
    QTest::newRow("an id") << "42" << 42;
    // Nine digits are the most accepted, and 999999999 still fits an int32_t.
    QTest::newRow("nine digits") << "123456789" << 123456789;
    // The refusal goes by length, not by value: 1234567890 would fit an int32_t, but other
    // ten-digit numbers would not.
    QTest::newRow("ten digits") << "1234567890" << -1;
    // Zero is no created role's id; it is also what a new role is sent with.
    QTest::newRow("zero") << "0" << -1;
    QTest::newRow("a refusal") << "失败" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("signed") << "-5" << -1;
  }
  void CreatedIds() {
    QFETCH(QString, result);
    QFETCH(int, id);
    QCOMPARE(CreatedRoleId(result.toStdString()), id);
  }

  void Limits_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("stored");
    QTest::newRow("stored") << R"({"state":"成功"})" << true;
    QTest::newRow("refused") << R"({"state":"失败"})" << false;
    QTest::newRow("no state") << "{}" << false;
    // The success word on its own is not enough; it has to be the state member of a JSON object.
    QTest::newRow("unreadable") << "成功" << false;
    QTest::newRow("empty") << "" << false;
  }
  void Limits() {
    QFETCH(QString, body);
    QFETCH(bool, stored);
    QCOMPARE(LimitStored(body.toStdString()), stored);
  }
};

ORV_CORE_TEST(RoleBoxCoreTest)
#include "RoleBoxCoreTest.moc"
