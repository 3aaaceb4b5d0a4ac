// The multi-domain setting's core: the fresh setting, the answers' texts, a loaded setting and
// the changes of a view.
#include <QtTest>

#include "CoreTestRegistry.h"
#include "console/net/NetWorkStartup.h"
#include "console/ui/core/MultiDomainCore.h"
#include "console/ui/core/OrgLoad.h"
#include "console/ui/core/OrgModel.h"
#include "sys/RefCounted.h"

using namespace corlane;

namespace {
// Plays the server for one request. The request and the answer carry the same session, whose
// CurrProcessState names the step being answered. The two references own the packets until the
// function ends, so the raw pointers given to Dispatch stay valid during the call. The result is
// sent as JSON text even when it holds an array.
void Answer(TMultiDomainCore& Core, int32_t State, const std::string& Result) {
  const TJson session = {{"CurrProcessState", State}};
  auto request = TRef<TIMPacket>::Adopt(new TIMPacket());
  request->SetHeads({{"Request-Session", session}});
  auto answer = TRef<TIMPacket>::Adopt(new TIMPacket());
  answer->SetHeads({{"result", Result}, {"Request-Session", session}});
  Core.Routes().Dispatch(answer.get(), request.get());
}

// Keeps two cases apart: an unknown view reads "none", and a known view without companies reads as
// an empty string.
QString Ids(const std::optional<std::vector<int32_t>>& Ids) {
  if (!Ids) return "none";
  QStringList out;
  for (int32_t id : *Ids) out << QString::number(id);
  return out.join(' ');
}
}  // namespace

// Tests the setting that says which companies each view shows. Free functions build the requests,
// the texts and a fresh setting; the other tests feed answers through the routes of a
// TMultiDomainCore, then look at its JSON, its views and what it told its callback. In Loaded the
// steps build on each other: the edits work on the setting which the second answer brought.
class MultiDomainCoreTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TConsoleNetRuntime> FNet;  // a queue needs the engine, though nothing is sent here

 private slots:
  // Created once before the first test, so the runtime is there when Texts and Loaded construct
  // their cores.
  void initTestCase() { FNet = std::make_unique<TConsoleNetRuntime>(TConsoleNetSettings{}, true); }

  void Requests() {
    const TRequest load = MultiDomainLoadRequest();
    QCOMPARE(load.Cmd, std::string("GetMuitiDomainEx"));
    QCOMPARE(load.State, int(mdLoad));
    const TRequest save = MultiDomainSaveRequest("[]", mdSave);
    QCOMPARE(save.Cmd, std::string("MuitiDomainEx"));
    QCOMPARE(JsonText(save.Heads, "json"), std::string("[]"));
    QCOMPARE(save.State, int(mdSave));
  }

  void Texts_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("text");
    QTest::newRow("initialised") << int(mdInit) << "成功"
                                 << "初始化成功！";
    QTest::newRow("initialisation refused") << int(mdInit) << "库错误"
                                            << "初始化失败,Error库错误";
    QTest::newRow("saved") << int(mdSave) << "成功"
                           << "保存成功！";
    QTest::newRow("save refused") << int(mdSave) << ""
                                  << "保存失败！";
  }
  // Checks the text twice, from the free function and through the core's callback, so the two
  // cannot drift apart. The list comparison also requires that the callback ran exactly once.
  void Texts() {
    QFETCH(int, state);
    QFETCH(QString, result);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(MultiDomainAnswerText(state, result.toStdString())), text);
    TOrgModel m;
    QStringList told;
    TMultiDomainCore core(nullptr, m, nullptr, [&](const std::string& t) { told << QString::fromStdString(t); });
    Answer(core, state, result.toStdString());
    QCOMPARE(told, QStringList(text));
    QCOMPARE(core.Answers(), 1);
  }

  // Each company gets a view with itself first, tag 0. The head company 30 is appended with tag
  // -1, except in its own view, where it would be a duplicate. Node ids are drawn in the order of
  // writing: 100 and 101 for view 1, 102 for view 30.
  void Initial() {
    TOrgModel m;
    AddCompanies(m, {{1, "甲"}, {30, "总公司"}});
    int32_t next = 100;
    QList<int> progress;
    const TJson s = InitialMultiDomain(
        m, 30, "总公司", [&] { return next++; }, [&](int p) { progress << p; });
    QCOMPARE(s.dump(), std::string("[{\"vid\":1,\"caption\":\"甲\",\"comps\":["
                                   "{\"nodeid\":100,\"tag\":0,\"id\":1,\"name\":\"甲\"},"
                                   "{\"nodeid\":101,\"tag\":-1,\"id\":30,\"name\":\"总公司\"}]},"
                                   "{\"vid\":30,\"caption\":\"总公司\",\"comps\":["
                                   "{\"nodeid\":102,\"tag\":0,\"id\":30,\"name\":\"总公司\"}]}]"));
    // Progress is the percentage of companies done: 1 of 2 is 50, 2 of 2 is 100.
    QCOMPARE(progress, QList<int>({50, 100}));
    // A model without companies gives an empty array, which is still valid JSON.
    QCOMPARE(InitialMultiDomain(TOrgModel(), 30, "x", [] { return 1; }).dump(), std::string("[]"));
  }

  // A loaded setting: only an array replaces what the page holds; its views change in place.
  void Loaded() {
    TOrgModel m;
    QStringList told;
    TMultiDomainCore core(nullptr, m, nullptr, [&](const std::string& t) { told << QString::fromStdString(t); });
    // The refusal text is no JSON array, so the setting stays empty.
    Answer(core, mdLoad, "拒绝");
    QVERIFY(core.Json().empty());
    // View 5 has no member list and the 7 is not a view; neither prevents view 2 from being read.
    // Afterwards the current and the old JSON are equal, the starting point for telling later
    // edits.
    Answer(core, mdLoad, R"([{"vid":2,"comps":[{"id":2},{"id":30}]},{"vid":5},7])");
    QCOMPARE(core.Json(), core.OldJson());
    QCOMPARE(Ids(core.ViewCompanies(2)), QString("2 30"));
    QCOMPARE(Ids(core.ViewCompanies(5)), QString(""));  // a view without members gets an empty list
    QCOMPARE(Ids(core.ViewCompanies(9)), QString("none"));
    // Valid JSON, but an object: the loaded views have to survive it.
    Answer(core, mdLoad, R"({"vid":1})");
    QCOMPARE(Ids(core.ViewCompanies(2)), QString("2 30"));

    // Starts as true so that the false after the call proves that Add wrote it.
    bool added = true;
    // A duplicate is the case with a message. The next two calls also add nothing but return an
    // empty text, so a caller has to look at the flag and not at the text alone.
    QCOMPARE(core.Add(2, 30, "总公司", added), std::string("公司：总公司 已经存在！"));
    QVERIFY(!added);
    QVERIFY(core.Add(9, 1, "甲", added).empty() && !added);  // no such view
    QVERIFY(core.Add(2, 1, "甲", added).empty() && !added);  // no view ids known yet
    QVERIFY(!core.Init(30, "总公司"));
    QVERIFY(!core.Remove(2, 2));  // a view's own company stays
    QVERIFY(!core.Remove(9, 2));
    QVERIFY(core.Remove(2, 30));
    QCOMPARE(Ids(core.ViewCompanies(2)), QString("2"));
    // Remove changes the current JSON and leaves the old one as loaded, so the two now differ.
    QVERIFY(core.Json() != core.OldJson());
    QVERIFY(told.isEmpty());
    // The three load answers are counted, the refused one included, though none of them reached
    // the callback.
    QCOMPARE(core.Answers(), 3);
  }
};

ORV_CORE_TEST(MultiDomainCoreTest)
#include "MultiDomainCoreTest.moc"
