// The limits of a role: the read request, the stored texts by key and the texts to store.
#include <QtTest>

#include "CoreTestRegistry.h"
#include "console/ui/core/RoleLimitCore.h"

using namespace corlane;

namespace {
// A std::map is walked in key order, so the joined text is sorted by key whatever the order in the
// body. The first Parse row lists SingleFileSize first and still expects GroupSendMailCount first.
QString Join(const std::map<std::string, std::string>& M) {
  QStringList out;
  for (const auto& [k, v] : M) out << QString::fromStdString(k + "=" + v);
  return out.join(',');
}
}  // namespace

// Reading and storing treat odd input differently: the parser skips entries it cannot use and
// keeps values as they are, while the writer puts a default in place of a value that is no plain
// number.
class RoleLimitCoreTest : public QObject {
  Q_OBJECT

 private slots:
  void Request() {
    const TRequest r = RoleLimitReadRequest(7, 2);
    QCOMPARE(r.Cmd, std::string("RoleRightLimit"));
    // A read sends the same command as a store but with action 0 and an empty limit.
    QCOMPARE(r.Heads.dump(), std::string(R"({"action":0,"type":0,"limit":"","roleid":7,"companyid":2})"));
    QCOMPARE(r.Session.dump(), std::string(R"({"itag":0})"));
    QCOMPARE(RoleLimitKeys().size(), size_t(11));
  }

  void Parse_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("limits");
    QTest::newRow("two limits") << R"(["SingleFileSize:100","GroupSendMailCount:20"])" << true
                                << "GroupSendMailCount=20,SingleFileSize=100";
    // Only known keys are kept; an unknown one is dropped without failing the rest of the list.
    QTest::newRow("an unknown key") << R"(["Other:5","GroupFileSize:3"])" << true << "GroupFileSize=3";
    // Elements without a colon or of another type are passed over one by one. The list still
    // counts as read, since the body is an array.
    QTest::newRow("no colon, not a text") << R"(["SingleFileSize",5,{"a":1}])" << true << "";
    // The split is at the first colon, so the value keeps the second one, and no check for a
    // number is made here.
    QTest::newRow("a colon in the value") << R"(["GroupFileSize:3:4"])" << true << "GroupFileSize=3:4";
    QTest::newRow("empty list") << "[]" << true << "";
    QTest::newRow("an object") << R"({"SingleFileSize":1})" << false << "";
    QTest::newRow("unreadable") << "SingleFileSize:1" << false << "";
  }
  void Parse() {
    QFETCH(QString, body);
    QFETCH(bool, read);
    QFETCH(QString, limits);
    const auto got = ParseRoleLimits(body.toStdString());
    QCOMPARE(got.has_value(), read);
    // A null QString compares equal to an empty one, so rows without a result can expect "".
    QCOMPARE(got ? Join(*got) : QString(), limits);
  }

  void Store_data() {
    QTest::addColumn<QString>("single");  // the text of SingleFileSize; the others are missing
    QTest::addColumn<QString>("stored");
    QTest::newRow("a number") << "200"
                              << "200";
    // Blanks around the digits are cut off before the check, so " 7 " is stored as 7.
    QTest::newRow("spaces") << " 7 "
                            << "7";
    QTest::newRow("zero") << "0"
                          << "0";
    // This row and the three after it expect the default 50. Zero above is kept, so it does not
    // count as missing.
    QTest::newRow("empty") << ""
                           << "50";
    QTest::newRow("not a number") << "abc"
                                  << "50";
    QTest::newRow("signed") << "-3"
                            << "50";
    // Ten digits are too many, whatever their value.
    QTest::newRow("ten digits") << "1234567890"
                                << "50";
  }
  void Store() {
    QFETCH(QString, single);
    QFETCH(QString, stored);
    const std::string json = RoleLimitsJson({{"SingleFileSize", single.toStdString()}});
    const auto back = ParseRoleLimits(json);
    // Stops the slot when nothing could be parsed, so that the dereferences below have a value.
    QVERIFY(back);
    // One limit was given, yet all eleven come back: the writer goes through the known keys and
    // fills the missing ones with 50.
    QCOMPARE(back->size(), size_t(11));
    QCOMPARE(QString::fromStdString(back->at("SingleFileSize")), stored);
    QCOMPARE(QString::fromStdString(back->at("GroupSendMailCount")), QString("50"));
    // rfind with position 0 tests for a prefix only. The raw text is needed because the parsed map
    // is sorted and would put the Group keys before SingleFileSize.
    QVERIFY(json.rfind("[\"SingleFileSize:", 0) == 0);  // the stored order
  }
};

ORV_CORE_TEST(RoleLimitCoreTest)
#include "RoleLimitCoreTest.moc"
