// The console's small text rules: quoting a name in a message, trimming what was typed.
#include <QtTest>

#include "CoreTestRegistry.h"
#include "console/ui/core/ConsoleText.h"

using namespace corlane;

// Checks Quoted and Trimmed one table row at a time, each test reading by name the columns its
// _data method filled. Both functions return UTF-8 text, which is turned back into a QString so
// that a failure prints readably.
class ConsoleTextTest : public QObject {
  Q_OBJECT

 private slots:
  void QuotedDoublesInnerQuotes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("empty") << ""
                           << "''";
    QTest::newRow("plain") << "研发部"
                           << "'研发部'";
    QTest::newRow("a quote inside") << "a'b"
                                    << "'a''b'";
    // Each inner quote becomes two and the outer pair is added, so either end shows three.
    QTest::newRow("quotes at both ends") << "'x'"
                                         << "'''x'''";
    QTest::newRow("a double quote stays") << "a\"b"
                                          << "'a\"b'";
  }
  void QuotedDoublesInnerQuotes() {
    QFETCH(QString, text);
    QFETCH(QString, quoted);
    QCOMPARE(QString::fromStdString(Quoted(text.toStdString())), quoted);
  }

  void TrimmedDropsBlanksAndControls_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("trimmed");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("only blanks") << " \t\r\n "
                                 << "";
    // Only the ends are trimmed; the blank inside the name stays.
    QTest::newRow("both ends") << "  张 三\t"
                               << "张 三";
    QTest::newRow("control characters") << QString("\x01x\x1f") << "x";
    // QString::trimmed() would remove U+3000 as white space, so it can't stand in for Trimmed.
    QTest::newRow("an ideographic space is kept") << QString::fromUtf8("\u3000x\u3000") << QString::fromUtf8("\u3000x\u3000");
  }
  void TrimmedDropsBlanksAndControls() {
    QFETCH(QString, text);
    QFETCH(QString, trimmed);
    QCOMPARE(QString::fromStdString(Trimmed(text)), trimmed);
  }
};

ORV_CORE_TEST(ConsoleTextTest)
#include "ConsoleTextTest.moc"
