// The system message round's core: the time-out typed, the preview's refusals, the request,
// an answer's state and the closing text.
#include <QtTest>

#include "CoreTestRegistry.h"
#include "console/net/NetWorkStartup.h"
#include "console/ui/core/OrgLoad.h"
#include "console/ui/core/OrgModel.h"
#include "console/ui/core/SysMsgBroadCastCore.h"
#include "sys/RefCounted.h"
#include "sys/SharedMemory.h"

using namespace corlane;

// Most tests here call free functions on plain values and compare the results. Companies builds
// the core itself, which works on the company list of the model and reports its closing text
// through the callback given to the constructor.
class SysMsgBroadCastCoreTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TConsoleNetRuntime> FNet;  // a queue needs the engine, though nothing is sent here

 private slots:
  // Qt calls initTestCase once before the other slots, so the engine exists by the time Companies
  // builds a core.
  void initTestCase() { FNet = std::make_unique<TConsoleNetRuntime>(TConsoleNetSettings{}, true); }

  // The typed text is in seconds and the result in milliseconds. Anything that isn't a usable
  // number falls back to 5000 instead of being refused.
  void TimeOuts_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("ms");
    QTest::newRow("seconds") << "8" << 8000;
    // Blanks around the number are ignored: " 3 " gives 3 * 1000 = 3000.
    QTest::newRow("spaced") << " 3 " << 3000;
    QTest::newRow("none") << "" << 5000;
    // The whole text must be a number; the leading 5 is not taken. The result happens to equal 5
    // seconds, but it is the fallback.
    QTest::newRow("no number") << "5s" << 5000;
    QTest::newRow("negative") << "-2" << 5000;
    // 3000000 seconds would be 3,000,000,000 ms, above the 2,147,483,647 that a 32-bit int holds,
    // so the fallback is used instead of an overflowed value.
    QTest::newRow("past the milliseconds' range") << "3000000" << 5000;
  }
  void TimeOuts() {
    QFETCH(QString, typed);
    QFETCH(int, ms);
    QCOMPARE(BroadcastTimeOut(typed.toStdString()), ms);
  }

  void Previews_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("sample");
    QTest::addColumn<QString>("text");
    // The title is checked whether or not it is a sample, and a title of blanks counts as empty.
    QTest::newRow("no title") << " "
                              << "x" << true << "请输入标题！";
    QTest::newRow("no content") << "t"
                                << " " << false << "请输入消息内容！";
    // An empty refusal text means the preview may go on. The same empty content without the sample
    // flag would be refused, as in the row above.
    QTest::newRow("a sample needs no content") << "t"
                                               << "" << true << "";
    QTest::newRow("complete") << "t"
                              << "x" << false << "";
  }
  void Previews() {
    QFETCH(QString, title);
    QFETCH(QString, content);
    QFETCH(bool, sample);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(PreviewRefusal(title.toStdString(), content.toStdString(), sample)), text);
  }

  void Request() {
    const TRequest r = BroadcastRequest(3, "标题", "<a>内容</a>", 8000);
    QCOMPARE(r.Cmd, std::string("SysMsgBroadCast"));
    QCOMPARE(r.State, 0);
    // The content goes out as typed, markup unescaped, and the time-out is already in
    // milliseconds. The dump fixes the key order too.
    QCOMPARE(r.Heads.dump(), std::string("{\"companyid\":3,\"SysTitle\":\"标题\",\"SysCNT\":\"<a>内容</a>\",\"TimeOut\":8000}"));
  }

  void States_data() {
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("state");
    QTest::newRow("taken") << true << "{\"state\":\"成功!\"}"
                           << "成功!";
    QTest::newRow("refused") << true << "{\"state\":\"失败\"}"
                             << "失败";
    // "[1]" is valid JSON but has no "state" to read, so the state is empty. That differs from the
    // text used when nothing was answered.
    QTest::newRow("no object") << true << "[1]"
                               << "";
    QTest::newRow("no content") << true << ""
                                << "无应答";
    QTest::newRow("no answer") << false << ""
                               << "无应答";
  }
  void States() {
    QFETCH(bool, answered);
    QFETCH(QString, body);
    QFETCH(QString, state);
    auto p = TRef<TIMPacket>::Adopt(new TIMPacket());
    // An empty body leaves the packet without any content object, so the "no content" row tests a
    // missing content and not one of zero length.
    if (!body.isEmpty()) {
      auto* content = new TSharedMemory();
      content->Write(body.toStdString());
      p->SetContent(content);  // adopted
    }
    // A null packet stands for a request that got no answer at all.
    QCOMPARE(QString::fromStdString(BroadcastState(answered ? p.get() : nullptr)), state);
  }

  void Summary() {
    // An empty failure list gives the success text. With failures, each company gets a line after
    // <br/>, its name escaped so that "甲<b>" shows as text and can't act as markup; the second
    // argument then does not appear.
    QCOMPARE(BroadcastSummary({}, "成功!"), std::string("系统消息发送成功!!"));
    QCOMPARE(BroadcastSummary({{"甲<b>", "失败"}, {"乙", "无应答"}}, "成功!"),
             std::string("系统消息发送失败：<br/>甲&lt;b&gt;：失败<br/>乙：无应答"));
  }

  void Companies() {
    TOrgModel m;
    // Both cores below report into this list, so the final isEmpty() also shows that the refused
    // Start called nothing back.
    QStringList finished;
    {
      TSysMsgBroadCastCore core(nullptr, m, [&](const std::string& t) { finished << QString::fromStdString(t); });
      QVERIFY(core.Left().empty());
      QVERIFY(!core.Start("t", "x", 5000));  // nobody to send to
      QVERIFY(!core.Sending());
    }
    // Added after the first core is gone; the second core is built with both companies in the
    // model and has both left to send to.
    AddCompanies(m, {{1, "甲"}, {2, "乙"}});
    const TBroadcastCompanies c = BroadcastCompanies(m);
    QCOMPARE(c.size(), size_t(2));
    QCOMPARE(c.back().first, 2);  // the last goes first
    TSysMsgBroadCastCore core(nullptr, m, [&](const std::string& t) { finished << QString::fromStdString(t); });
    QCOMPARE(core.Left().size(), size_t(2));
    // An answer outside a round changes nothing.
    auto request = TRef<TIMPacket>::Adopt(new TIMPacket());
    // The dispatcher finds the handler through CurrProcessState in the request's session; 0 is the
    // state that BroadcastRequest sets. The null answer would count as a failure within a round,
    // but Start was not called on this core.
    request->SetHeads({{"Request-Session", {{"CurrProcessState", 0}}}});
    core.Routes().Dispatch(nullptr, request.get());
    QVERIFY(finished.isEmpty());
    QCOMPARE(core.Left().size(), size_t(2));
  }
};

ORV_CORE_TEST(SysMsgBroadCastCoreTest)
#include "SysMsgBroadCastCoreTest.moc"
