// The portal entries' core: which entries are the system's own, the requests, the list rows and
// what the page hears from the answers.
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>

#include "CoreExchange.h"
#include "CoreTestRegistry.h"
#include "base/FileUtils.h"
#include "console/net/NetWorkStartup.h"
#include "console/ui/core/ConsoleFolder.h"
#include "console/ui/core/PictureFolder.h"
#include "console/ui/core/WebIntegrationCore.h"

using namespace corlane;
using corlane::coretests::TExchange;

namespace {
// Feeds made-up answers to the portal core and compares the events it raises, beside direct checks
// of its parsers, texts and requests. TSeen turns the events into lines, and TExchange hands an
// answer to the routes of the core without a server. Icon files are real, but lie in a temporary
// console folder that is set once before the tests, so a row can also check what was stored or
// removed on disk. TSeen must outlive the core it listens to, as its callbacks write to it.
struct TSeen {
  QStringList Lines;
  // The callbacks are listed in the order of the fields of TEvents. The helper q is copied into
  // each one because it is a local of this function; the object itself is captured by pointer.
  // Paths are cut to the file name, so the expected lines do not depend on the temporary folder.
  TWebIntegrationCore::TEvents Events() {
    auto q = [](const std::string& s) { return QString::fromStdString(s); };
    return {[this, q](const TWebEntry& e, const std::string& f) {
              Lines << "listed " + q(e.guid) + " " + q(e.content) + " " + q(PictureFileName(f));
            },
            [this, q](const std::string& g, const std::string& f) { Lines << "pictured " + q(g) + " " + q(PictureFileName(f)); },
            [this, q](const std::string& g) { Lines << "deleted " + q(g); },
            [this, q](const std::string& t) { Lines << "refused " + q(t); }};
  }
};
}  // namespace

class WebIntegrationCoreTest : public QObject {
  Q_OBJECT

  QTemporaryDir FDir;
  std::unique_ptr<TConsoleNetRuntime> FNet;  // a queue needs the engine, though nothing is sent here

 private slots:
  void initTestCase() {
    FNet = std::make_unique<TConsoleNetRuntime>(TConsoleNetSettings{}, true);
    QVERIFY(FDir.isValid());
    // Must come before the first use of PicturePath, so that the icons of these tests land in the
    // temporary folder and disappear with it.
    SetConsoleFolder(FDir.path().toStdString());
    std::filesystem::create_directories(*PicturePath("a.png") + "/..");
  }

  void SystemEntry_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("system");
    QTest::newRow("one") << "1" << true;
    // The content is read as a number, not compared as text: spaces around it, a leading zero and
    // a plus sign all still give 1.
    QTest::newRow("spaced, leading zero") << " 01 " << true;
    QTest::newRow("plus") << "+1" << true;
    // Starts with the digit 1 but is a different number, so a comparison of the beginning would be
    // wrong.
    QTest::newRow("another id") << "1025" << false;
    QTest::newRow("a url") << "http://1" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("minus one") << "-1" << false;
  }
  void SystemEntry() {
    QFETCH(QString, content);
    QFETCH(bool, system);
    QCOMPARE(IsSystemWebEntry(content.toStdString()), system);
    // An edit is refused for exactly the system's entries; an empty text means allowed, for the
    // deletion below as well.
    QCOMPARE(WebEditRefusal(content.toStdString()).empty(), !system);
    QCOMPARE(WebDeleteRefusal(content.toStdString()),
             system ? std::string("系统默认的系统消息配置，不允许删除！") : std::string());
  }

  void Types() {
    for (int32_t tag : {0, 1}) QCOMPARE(WebTypeTag(WebTypeText(tag)), tag);
    // An unknown tag is shown as its number, yet that text is not read back: it gives -1 and not
    // 7.
    QCOMPARE(WebTypeText(7), std::string("7"));
    QCOMPARE(WebTypeTag("7"), -1);
  }

  void Requests() {
    const TRequest list = WebListRequest();
    QCOMPARE(list.Cmd, std::string("GetIntegragePic"));
    QCOMPARE(list.State, int(wiList));
    // The value of "web" is a string that holds JSON, not a nested object, which is why it is
    // compared as text.
    QCOMPARE(JsonText(list.Heads, "web"), std::string("{\"eid\":0,\"deptid\":\"\"}"));
    const TRequest pic = WebPictureRequest("a.png", "/p/a.png", "g1");
    QCOMPARE(pic.State, int(wiPicture));
    QCOMPARE(JsonText(pic.Heads, "web"), std::string("{\"picname\":\"a.png\"}"));
    // The server is asked for the bare name; the full local path and the entry's guid travel in
    // the session for use when the bytes arrive.
    QCOMPARE(pic.Session.dump(), std::string("{\"picname\":\"/p/a.png\",\"guid\":\"g1\"}"));
    const TRequest del = WebDeleteRequest("g1", "a.png");
    QCOMPARE(del.Cmd, std::string("SetIntegrageteInfo"));
    QCOMPARE(del.State, int(wiDelete));
    QCOMPARE(JsonText(del.Heads, "web"), std::string("{\"guid\":\"g1\",\"tag\":3,\"picname\":\"a.png\"}"));
  }

  void Entries() {
    const auto e = ParseWebEntries(
        "[{\"guid\":\"a\",\"caption\":\"门户\",\"tag\":0,\"url\":\"http://"
        "x\",\"messagestyleid\":\"9\",\"sortnumber\":2,\"display\":1},"
        "5,{\"guid\":\"b\",\"tag\":1,\"url\":\"http://y\",\"messagestyleid\":\"1025\",\"picname\":\"b.png\"}]");
    // The bare 5 between the two objects is skipped without losing the entry after it.
    QCOMPARE(e.size(), size_t(2));
    QCOMPARE(e[0].content, std::string("http://x"));  // a web link shows its url
    QCOMPARE(e[0].sortnumber, 2);
    QCOMPARE(e[0].display, 1);
    QCOMPARE(e[1].content, std::string("1025"));  // a message portal its message id
    QCOMPARE(e[1].picname, std::string("b.png"));
    // A single object is not taken for a list of one.
    QVERIFY(ParseWebEntries("{\"guid\":\"a\"}").empty());
    QVERIFY(ParseWebEntries("").empty());
  }

  // The list names the icons at hand; a stored icon reaches its entry, never outside the folder.
  void Answers_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("session");
    QTest::addColumn<QString>("heads");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("seen");
    // here.png exists on disk and is named with its entry. The second entry has no picture, so its
    // line ends in a space with nothing after it.
    QTest::newRow("list") << int(wiList) << "{}"
                          << "{}"
                          << "[{\"guid\":\"a\",\"tag\":0,\"url\":\"u\",\"picname\":\"here.png\"},{\"guid\":\"b\",\"tag\":1,"
                             "\"messagestyleid\":\"1\"}]"
                          << "listed a u here.png\nlisted b 1 ";
    QTest::newRow("list without content") << int(wiList) << "{}"
                                          << "{}"
                                          << ""
                                          << "";
    // Only the file name of the session's path is used: new.png is stored in the picture folder,
    // not in /elsewhere.
    QTest::newRow("icon stored") << int(wiPicture) << "{\"picname\":\"/elsewhere/new.png\",\"guid\":\"a\"}"
                                 << "{}"
                                 << "bytes"
                                 << "pictured a new.png";
    QTest::newRow("no icon bytes") << int(wiPicture) << "{\"picname\":\"new.png\",\"guid\":\"a\"}"
                                   << "{}"
                                   << ""
                                   << "";
    // Bytes did arrive, but nothing is announced for default.bmp.
    QTest::newRow("the default icon is kept") << int(wiPicture) << "{\"picname\":\"default.bmp\",\"guid\":\"a\"}"
                                              << "{}"
                                              << "bytes"
                                              << "";
    // The result head is itself JSON text with a result inside, hence the double escaping.
    QTest::newRow("deleted") << int(wiDelete) << "{}"
                             << "{\"result\":\"{\\\"result\\\":\\\"成功\\\"}\"}"
                             << ""
                             << "deleted g";
    QTest::newRow("delete refused") << int(wiDelete) << "{}"
                                    << "{\"result\":\"{\\\"result\\\":\\\"失败\\\"}\"}"
                                    << ""
                                    << "refused 删除失败！";
    // The word for success alone is not the expected JSON, so it counts as a failure.
    QTest::newRow("delete answer unreadable") << int(wiDelete) << "{}"
                                              << "{\"result\":\"成功\"}"
                                              << ""
                                              << "refused 删除失败！";
  }
  void Answers() {
    QFETCH(int, state);
    QFETCH(QString, session);
    QFETCH(QString, heads);
    QFETCH(QString, body);
    QFETCH(QString, seen);
    // Both files are written again for each row, because the row with a successful deletion
    // removes gone.png.
    QVERIFY(WriteWholeFile(*PicturePath("here.png"), "x"));
    QVERIFY(WriteWholeFile(*PicturePath("gone.png"), "x"));
    TSeen s;
    TWebIntegrationCore core(nullptr, s.Events());
    // The guid and icon name of a deletion stand only in the request, since the answer and the
    // session of those rows do not carry them. The other rows start from a list request whose
    // state and session are then replaced.
    TRequest r = state == wiDelete ? WebDeleteRequest("g", "gone.png") : WebListRequest();
    r.State = state;
    r.Session = ParseJson(session.toStdString());
    TExchange(r, ParseJson(heads.toStdString()), body.toStdString()).To(core.Routes());
    QCOMPARE(s.Lines.join('\n'), seen);
    if (state == wiPicture && !seen.isEmpty()) QVERIFY(std::filesystem::is_regular_file(*PicturePath("new.png")));
    // A deleted entry's icon goes with it.
    QCOMPARE(std::filesystem::exists(*PicturePath("gone.png")), seen != "deleted g");
    // Clears the stored icon so that the next row cannot pass on a leftover file; removing a file
    // that does not exist is no error.
    std::filesystem::remove(*PicturePath("new.png"));
  }
};

ORV_CORE_TEST(WebIntegrationCoreTest)
#include "WebIntegrationCoreTest.moc"
