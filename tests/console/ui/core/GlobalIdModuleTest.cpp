// The console's global ids: the "GetID" request and the block of view ids its answer gives.
#include <QtTest>

#include "CoreTestRegistry.h"
#include "console/ui/core/GlobalIdModule.h"

using namespace corlane;

// Tests how a block of view ids is asked for and read. The request is checked as serialised JSON;
// an answer is parsed into an optional first id, and where there is one, the first id to hand out
// is derived from it.
class GlobalIdModuleTest : public QObject {
  Q_OBJECT

 private slots:
  void Request() {
    // The type and the value go into the heads as numbers. The third argument appears just in
    // State, so the same builder serves both states.
    const TRequest block = GetIDRequest(4, 0, psGetID);
    QCOMPARE(block.Cmd, std::string("GetID"));
    QCOMPARE(block.Heads.dump(), std::string(R"({"typeid":4,"value":0})"));
    QCOMPARE(block.State, int(psGetID));
    const TRequest last = GetIDRequest(4, 1234, psSetID);
    QCOMPARE(last.Heads.dump(), std::string(R"({"typeid":4,"value":1234})"));
    QCOMPARE(last.State, int(psSetID));
  }

  // A block may start at 0, so refusals are told by a negative number. Digits as text are accepted
  // if the whole text is a number: "77" gives 77, while "12x" gives no block instead of 12.
  void Block_data() {
    QTest::addColumn<QString>("heads");
    QTest::addColumn<int>("first");  // -1: no block
    QTest::newRow("a block") << R"({"result":1000})" << 1000;
    QTest::newRow("a block at 0") << R"({"result":0})" << 0;
    QTest::newRow("a block as text") << R"({"result":"77"})" << 77;
    QTest::newRow("a refusal") << R"({"result":-1})" << -1;
    QTest::newRow("no result") << R"({"ResponseNo":200})" << -1;
    QTest::newRow("a text result") << R"({"result":"失败"})" << -1;
    QTest::newRow("a number with text after it") << R"({"result":"12x"})" << -1;
    QTest::newRow("an empty text") << R"({"result":""})" << -1;
    QTest::newRow("a Boolean") << R"({"result":true})" << -1;
    QTest::newRow("null") << R"({"result":null})" << -1;
  }
  void Block() {
    QFETCH(QString, heads);
    QFETCH(int, first);
    // An empty optional is folded into -1 to match the table. With a block, the derived id is
    // checked too: 1000 gives 1050, and 77 gives 127.
    const std::optional<int32_t> got = ParseIdBlock(ParseJson(heads.toStdString()));
    QCOMPARE(got.value_or(-1), first);
    // The first id handed out lies past the block's first fifty.
    if (got) QCOMPARE(FirstViewId(*got), first + 50);
  }
};

ORV_CORE_TEST(GlobalIdModuleTest)
#include "GlobalIdModuleTest.moc"
