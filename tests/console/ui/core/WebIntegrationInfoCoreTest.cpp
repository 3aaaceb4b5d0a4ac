// The portal entry editor's core: which typed entries are refused with which text, the save
// request and what its answer tells.
#include <QTemporaryDir>
#include <QtTest>

#include "CoreTestRegistry.h"
#include "base/FileUtils.h"
#include "base/ZipContent.h"
#include "console/net/NetWorkStartup.h"
#include "console/ui/core/WebIntegrationInfoCore.h"
#include "sys/RefCounted.h"

using namespace corlane;

// Exercises the portal entry editor's rules and packets without a server. Where a test has a _data
// partner, Qt runs that first and then the test once per row, with QFETCH reading the columns by
// name. The plain functions (number reading, form check, picture naming, save request) are called
// directly. Answers builds the core itself and pushes hand-made packets through its routes, so the
// way from an answer to the two callbacks is covered. The engine in FNet is made before the first
// test and stays for the whole class.
class WebIntegrationInfoCoreTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TConsoleNetRuntime> FNet;  // a queue needs the engine, though nothing is sent here

 private slots:
  void initTestCase() { FNet = std::make_unique<TConsoleNetRuntime>(TConsoleNetSettings{}, true); }

  // The fallback is -9, a value that no readable row yields, so a row expecting -9 shows that its
  // text was refused. The last row has digits only, but 99999999999 lies beyond the 2147483647
  // that a 32-bit int can hold.
  void Numbers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "1025" << 1025;
    QTest::newRow("spaced") << " 7 " << 7;
    QTest::newRow("signed") << "-3" << -3;
    QTest::newRow("empty") << "" << -9;
    QTest::newRow("a sign alone") << "+" << -9;
    QTest::newRow("letters") << "12a" << -9;
    QTest::newRow("too long for a number") << "99999999999" << -9;
  }
  void Numbers() {
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(WebNumberOr(text.toStdString(), -9), value);
  }

  // Each refused row breaks one rule and keeps the fields checked before it valid, so the text can
  // be tied to that rule. An empty text with wfNone means the form is accepted. Select is false
  // where the refused field is blank and true where it holds text.
  void Checks_data() {
    QTest::addColumn<bool>("portal");
    QTest::addColumn<bool>("add");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("field");
    QTest::addColumn<bool>("select");
    QTest::newRow("no name") << false << true << " "
                             << "u"
                             << ""
                             << "名称不能为空！" << int(wfName) << false;
    QTest::newRow("link without url") << false << true << "n"
                                      << "  "
                                      << ""
                                      << "网址不能为空！" << int(wfUrl) << false;
    QTest::newRow("portal without id") << true << true << "n"
                                       << ""
                                       << " "
                                       << "消息ID不能为空！" << int(wfMessageId) << false;
    // The bound is exclusive: 1024 itself is refused, while the 1025 of a later row gets past this
    // rule and fails only as a duplicate.
    QTest::newRow("the system's id") << true << true << "n"
                                     << ""
                                     << "1024"
                                     << "消息ID必须大于1024！" << int(wfMessageId) << true;
    // An unreadable id gets the same text as one that is too small. With add false, the row also
    // shows that edits go through the id rule.
    QTest::newRow("an id no number") << true << false << "n"
                                     << ""
                                     << "x"
                                     << "消息ID必须大于1024！" << int(wfMessageId) << true;
    // The blanks around the name are cut before it is compared and before it is put into the text,
    // so " 门户 " collides with the listed 门户.
    QTest::newRow("a link's name taken") << false << true << " 门户 "
                                         << "u"
                                         << ""
                                         << "名称为：门户 已经存在！" << int(wfName) << true;
    // Names have to differ only within one type: 门户 is listed as a link, so a portal entry may use
    // it too.
    QTest::newRow("the name of the other type") << true << true << "门户"
                                                << ""
                                                << "2000"
                                                << "" << int(wfNone) << false;
    // The text names the entry that already holds the id, 消息, not the name being typed.
    QTest::newRow("an id taken") << true << true << "新"
                                 << ""
                                 << "1025"
                                 << "名称为：消息 的消息ID已经存在！" << int(wfMessageId) << true;
    QTest::newRow("an edit keeps its name") << false << false << "门户"
                                            << "u"
                                            << ""
                                            << "" << int(wfNone) << false;
  }
  void Checks() {
    QFETCH(bool, portal);
    QFETCH(bool, add);
    QFETCH(QString, name);
    QFETCH(QString, url);
    QFETCH(QString, id);
    QFETCH(QString, text);
    QFETCH(int, field);
    QFETCH(bool, select);
    // The third value is the type, 0 for a link and 1 for a portal entry. The second holds the
    // address of a link but the message id of a portal entry, which is where the duplicate 1025 is
    // found.
    const std::vector<TWebEntry> listed = {{"门户", "http://x", 0, 0, 0, "a", ""}, {"消息", "1025", 1, 0, 0, "b", ""}};
    const TWebCheck c = CheckWebForm({portal, name.toStdString(), url.toStdString(), id.toStdString(), "0", 0}, add, listed);
    QCOMPARE(QString::fromStdString(c.Text), text);
    QCOMPARE(int(c.Field), field);
    QCOMPARE(c.Select, select);
  }

  // The first flag wins: with it set the name is empty although the second is set as well.
  // Otherwise the second flag decides between a name made from the guid, G.bmp, and keeping the
  // old one.
  void PicNames() {
    QCOMPARE(WebNewPicName(true, true, "old.bmp", "G"), std::string());
    QCOMPARE(WebNewPicName(false, true, "old.bmp", "G"), std::string("G.bmp"));
    QCOMPARE(WebNewPicName(false, false, "old.bmp", "G"), std::string("old.bmp"));
  }

  void Picture() {
    QTemporaryDir dir;
    const std::string path = dir.filePath("i.bmp").toStdString();
    // The file does not exist yet, and that gives an empty optional, not an empty string.
    QVERIFY(!WebPictureContent(path));
    QVERIFY(WriteWholeFile(path, "BMbytes"));
    const std::optional<std::string> zipped = WebPictureContent(path);
    QVERIFY(zipped);
    // The content is the file's bytes in zipped form. They are not checked to be a real bitmap, as
    // these seven bytes show.
    QCOMPARE(*zipped, ZipBytes("BMbytes"));
  }

  void Request() {
    const TRequest r = WebSaveRequest(false, {true, " 消息 ", "u", "2000", "x", 1}, "g", "N.bmp", "o.bmp", "Z");
    QCOMPARE(r.Cmd, std::string("SetIntegrageteInfo"));
    QCOMPARE(r.Content, std::string("Z"));
    // The session carries the new picture's name through the round trip, because the server's
    // answer holds only the guid; Answers expects it back from there.
    QCOMPARE(r.Session.dump(), std::string("{\"newpic\":\"N.bmp\"}"));
    // The web head is JSON kept as text inside the heads, so it has to be parsed a second time.
    const TJson web = ParseJson(JsonText(r.Heads, "web"));
    QCOMPARE(JsonInt(web, "tag"), 2);
    QCOMPARE(JsonText(web, "caption"), std::string("消息"));
    QCOMPARE(JsonInt(web, "styleid"), 1);
    QCOMPARE(JsonInt(web, "messagestyleid"), 2000);
    QCOMPARE(JsonInt(web, "sortnumber"), 0);  // an unreadable order number sends 0
    QCOMPARE(JsonInt(web, "display"), 1);
    QCOMPARE(JsonText(web, "picname"), std::string("N.bmp"));
    QCOMPARE(JsonText(web, "oldpicname"), std::string("o.bmp"));
    QCOMPARE(JsonText(web, "guid"), std::string("g"));
    // An empty form is enough here: the first argument alone turns the tag from 2 into 1.
    QCOMPARE(JsonInt(ParseJson(JsonText(WebSaveRequest(true, {}, "", "", "", "").Heads, "web")), "tag"), 1);
  }

  // The seen column is the line that a callback has to record. A result that is JSON is judged by
  // its inner result, and any value but 成功 is passed on as the refusal. Text that is not JSON is
  // shown whole, and an empty result gets a text of its own.
  void Answers_data() {
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("seen");
    QTest::newRow("taken") << "{\"result\":\"成功\",\"guid\":\"G\"}"
                           << "saved G N.bmp";
    QTest::newRow("a database error") << "{\"result\":\"Duplicate entry\"}"
                                      << "refused Duplicate entry";
    QTest::newRow("plain text") << "出错了"
                                << "refused 出错了";
    QTest::newRow("nothing") << ""
                             << "refused 保存失败！";
  }
  void Answers() {
    QFETCH(QString, result);
    QFETCH(QString, seen);
    QStringList lines;
    // Both callbacks write to the same list, so the comparison at the end also fails if neither
    // runs, if both run or if one runs twice.
    TWebIntegrationInfoCore core(
        nullptr, [&](const std::string& g, const std::string& p) { lines << QString::fromStdString("saved " + g + " " + p); },
        [&](const std::string& t) { lines << QString::fromStdString("refused " + t); });
    const TJson session = {{"newpic", "N.bmp"}, {"CurrProcessState", 0}};
    auto request = TRef<TIMPacket>::Adopt(new TIMPacket());
    request->SetHeads({{"Request-Session", session}});
    auto answer = TRef<TIMPacket>::Adopt(new TIMPacket());
    answer->SetHeads({{"result", result.toStdString()}, {"Request-Session", session}});
    // Dispatch is called directly with both packets and has to run the callback before it returns,
    // as the lines are compared straight after.
    core.Routes().Dispatch(answer.get(), request.get());
    QCOMPARE(lines.join('\n'), seen);
  }
};

ORV_CORE_TEST(WebIntegrationInfoCoreTest)
#include "WebIntegrationInfoCoreTest.moc"
