// The start page setting's core: its two requests and the setting a read's answer holds.
#include <QtTest>

#include "CoreTestRegistry.h"
#include "console/ui/core/NewPageCore.h"

using namespace corlane;

// Tests the start page setting on its way to the server and back. Two builders produce the read
// and the save request, told apart by the action in the session, and the parser turns a read
// answer into an optional setting.
class NewPageCoreTest : public QObject {
  Q_OBJECT

 private slots:
  void Requests() {
    const TRequest read = NewPageReadRequest(3);
    QCOMPARE(read.Cmd, std::string("NewPage"));
    QCOMPARE(read.Heads.dump(), std::string(R"({"GetNewPage":"GetNewPage","companyid":3})"));
    QCOMPARE(read.Session.dump(), std::string(R"({"action":0})"));
    // The title is left empty, and the request carries the default "新闻页" in its place. The last
    // check shows that a typed title is kept.
    const TRequest save = NewPageSaveRequest({3, true, "http://x", "", 618, 440});
    const std::string saved =
        "{\"SaveNewPage\":\"SaveNewPage\",\"companyid\":3,\"PopNewPage\":true,\"URL\":\"http://x\",\"TITLE\":\"新闻页\","
        "\"Width\":618,\"Height\":440}";
    QCOMPARE(save.Heads.dump(), saved);
    QCOMPARE(save.Session.dump(), std::string(R"({"action":1})"));
    QCOMPARE(JsonText(NewPageSaveRequest({3, false, "u", "头条", 1, 1}).Heads, "TITLE"), std::string("头条"));
  }

  // A missing field does not spoil the answer: texts become empty and numbers 0. Hence "3 0   0
  // 0", where two empty texts stand between the spaces. A body that is not an object, or not JSON,
  // gives no setting at all.
  void ReadAnswers_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("page");  // "company pop url title width height", or "none"
    QTest::newRow("whole") << R"({"companyid":3,"PopNewPage":true,"URL":"u","TITLE":"t","Width":5,"Height":6})"
                           << "3 1 u t 5 6";
    // Just a JSON true switches the page on; the number 1 reads as off.
    QTest::newRow("pop as a number is not a yes") << R"({"companyid":3,"PopNewPage":1})"
                                                  << "3 0   0 0";
    QTest::newRow("not an object") << "[1]"
                                   << "none";
    QTest::newRow("unreadable") << "x"
                                << "none";
  }
  void ReadAnswers() {
    QFETCH(QString, body);
    QFETCH(QString, page);
    const std::optional<TNewPage> p = ParseNewPage(body.toStdString());
    // The optional is tested first, so its members are read only when there is a setting. The
    // layout matches the page column.
    const QString got = !p ? "none"
                           : QString("%1 %2 %3 %4 %5 %6")
                                 .arg(p->CompanyId)
                                 .arg(int(p->Pop))
                                 .arg(QString::fromStdString(p->Url), QString::fromStdString(p->Title))
                                 .arg(p->Width)
                                 .arg(p->Height);
    QCOMPARE(got, page);
  }
};

ORV_CORE_TEST(NewPageCoreTest)
#include "NewPageCoreTest.moc"
