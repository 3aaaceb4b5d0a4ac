// The main window's core: the login's scope, the refresh texts, the power levels and the
// course of a re-login.
#include <QtTest>

#include "CoreTestRegistry.h"
#include "console/net/NetWorkStartup.h"
#include "console/ui/core/MainCore.h"
#include "console/ui/core/ManagerScope.h"

using namespace corlane;

class MainCoreTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TConsoleNetRuntime> FNet;  // a queue needs the engine, though nothing is sent here

 private slots:
  void initTestCase() { FNet = std::make_unique<TConsoleNetRuntime>(TConsoleNetSettings{}, true); }

  void Scope() {
    const TLoginScope multi = LoginScope(true);
    QVERIFY(multi.MultiDomain && multi.Refusal.empty());
    const TLoginScope company = LoginScope(false);
    QVERIFY(!company.MultiDomain);
    QCOMPARE(company.Refusal, std::string(MultiDomainRefusal()));
  }

  void Texts() {
    QCOMPARE(RefreshText(true), std::string("数据刷新请求已发送"));
    QCOMPARE(RefreshText(false), std::string("数据刷新请求发送失败：无法连接服务器"));
    const std::vector<std::string> levels = PowerLevels();
    QCOMPARE(levels.size(), size_t(199));
    QCOMPARE(levels.front(), std::string("-99"));
    QCOMPARE(levels.back(), std::string("99"));
    QVERIFY(std::find(levels.begin(), levels.end(), kDefaultPowerLevel) != levels.end());
  }

  // A lost session shows one re-login at a time; a refused one ends the program, and
  // nothing is shown after that.
  void ReLogin_data() {
    QTest::addColumn<QList<bool>>("results");
    QTest::addColumn<int>("relogins");
    QTest::addColumn<bool>("closing");
    QTest::newRow("accepted twice") << QList<bool>{true, true} << 2 << false;
    QTest::newRow("refused") << QList<bool>{false, true} << 1 << true;
    QTest::newRow("accepted, then refused") << QList<bool>{true, false, true} << 2 << true;
  }
  void ReLogin() {
    QFETCH(QList<bool>, results);
    QFETCH(int, relogins);
    QFETCH(bool, closing);
    TMainCore core(nullptr, [](const std::string&) {});
    for (bool ok : results) {
      if (!core.BeginReLogin()) continue;
      QVERIFY(!core.BeginReLogin());  // one at a time
      QCOMPARE(core.EndReLogin(ok), ok);
    }
    QCOMPARE(core.ReLogins(), relogins);
    QCOMPARE(core.Closing(), closing);
    QVERIFY(core.Queue() && core.PushData());
    QCOMPARE(core.Queue()->Pending(), size_t(0));
  }
};

ORV_CORE_TEST(MainCoreTest)
#include "MainCoreTest.moc"
