// The message record search's core: its requests, the page count and the rows of a page.
#include <QtTest>

#include "CoreTestRegistry.h"
#include "console/ui/core/MsgRecordCore.h"

using namespace corlane;

// Tests the search for message records up to the rows shown. One request asks for the number of
// records and another for a page; the page count is worked out from the number and the page size,
// and the page's text is parsed into rows.
class MsgRecordCoreTest : public QObject {
  Q_OBJECT

 private slots:
  // The parameters travel as JSON text inside the single head "json", so the test compares that
  // text, key order included.
  void Requests() {
    const TRequest count = MsgCountRequest("zhang");
    QCOMPARE(count.Cmd, std::string("GetMsnRecCount"));
    QCOMPARE(count.State, int(mrCount));
    QCOMPARE(JsonText(count.Heads, "json"), std::string(R"({"tag":0,"mail":"zhang","msgtype":0})"));
    QCOMPARE(count.Session.dump(), std::string(R"({"itag":0})"));
    const TRequest page = MsgPageRequest("zhang", 2);
    QCOMPARE(page.Cmd, std::string("GetMsnRecrode"));
    QCOMPARE(page.State, int(mrPage));
    QCOMPARE(JsonText(page.Heads, "json"), std::string(R"({"mail":"zhang","page":2})"));
  }

  // With 30 records a page, the count is the whole quotient plus one: 0 and 29 give 1, 30 gives 2,
  // and 61 gives 2 + 1 = 3. An empty result thus still has one page.
  void PageCount_data() {
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("pages");
    QTest::newRow("none") << 0 << 1;
    QTest::newRow("one") << 1 << 1;
    QTest::newRow("a page less one") << 29 << 1;
    QTest::newRow("a whole page") << 30 << 2;
    QTest::newRow("two and a bit") << 61 << 3;
  }
  void PageCount() {
    QFETCH(int, records);
    QFETCH(int, pages);
    QCOMPARE(MsgPageCount(records, 30), pages);
  }

  void Rows() {
    // The array has three elements, and the 7 in the middle is skipped without losing the record
    // after it. The third names just a sender, which is enough for a row.
    const auto rows = ParseMsgRecords(
        "[{\"messagemail\":\"a\",\"RecMail\":\"b\",\"messagecontent\":\"你好\",\"messagedatetime\":\"bad\"},7,"
        "{\"messagemail\":\"c\"}]");
    QCOMPARE(rows.size(), size_t(2));
    QCOMPARE(rows[0].Content, std::string("你好"));
    QCOMPARE(rows[0].Receiver, std::string("b"));
    QVERIFY(rows[0].Time.empty() && rows[0].Date.empty());  // an unreadable time shows nothing
    QCOMPARE(rows[1].Sender, std::string("c"));
    // Records are read from an array; an object at the top level gives no rows.
    QVERIFY(ParseMsgRecords(R"({"a":1})").empty());
  }
};

ORV_CORE_TEST(MsgRecordCoreTest)
#include "MsgRecordCoreTest.moc"
