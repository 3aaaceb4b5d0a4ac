// The portal-entry pages against `server manager`: an entry added with a BMP icon gets its
// row and its file on both sides; icons missing beside the console are all fetched, one after
// another; the system-message entry (message id 1) can be neither edited nor deleted; message
// ids up to 1024 and ids another portal uses are refused before any request; a delete removes
// the row, the database row and the icon.
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>

#include "ConsoleUiFixture.h"
#include "base/FileUtils.h"
#include "base/TextUtils.h"
#include "console/ui/core/ConsoleFolder.h"
#include "console/ui/pages/MainWindow.h"
#include "console/ui/pages/PageHost.h"
#include "console/ui/pages/WebIntegration.h"
#include "console/ui/pages/WebIntegrationInfo.h"

using namespace corlane;

namespace {
// Drives the portal-entry page and its editor dialog over three seeded rows and checks the result
// in four places: the tree, the console's image folder, the server's data/webimg folder and the
// integrate table. Each test builds its own fixture, starts the main window, opens the page and
// waits for the rows, which arrive through the event loop. A dialog is worked by a script set on
// f.Runner before the click that opens it and cleared afterwards. The fixture records prompts and
// sent requests, so a refusal shows as its text together with an unchanged number of requests.
int Count(const std::vector<std::string>& Cmds, const std::string& Cmd) {
  return static_cast<int>(std::count(Cmds.begin(), Cmds.end(), Cmd));
}

// The error_code overload turns a missing file or folder into false instead of an exception, so
// WaitEvents can poll this before an icon has arrived.
bool Exists(const std::string& Path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(Path, ec);
}

/// A 32×32 BMP of one colour.
std::string WriteBmp(const std::string& Path, QColor Colour) {
  QImage image(32, 32, QImage::Format_RGB32);
  image.fill(Colour);
  // Ends the whole program when the picture can't be written, so no later comparison runs on files
  // that were never there.
  if (!image.save(QString::fromStdString(Path), "BMP")) qFatal("no bmp %s", Path.c_str());
  return Path;
}

// Builds one VALUES tuple in the column order of the INSERT in PortalSeed, so the two must change
// together. The address is stored as base64, while guid, caption and picture name go between the
// quotes as they are.
std::string PortalRow(const std::string& Guid, const std::string& Caption, int Tag, const std::string& Url,
                      const std::string& Pic, int MessageId) {
  return "('" + Guid + "', '" + Caption + "', '" + MimeBase64(Url) + "', '" + Pic + "', 0, " + std::to_string(Tag) +
         ", 0, '', NOW(), 0, " + std::to_string(MessageId) + ")";
}

// Adds one row of each sort the tests need to the companies' data: {S} with message id 1, {A} with
// tag 0 and an address, and {B} with tag 1 and message id 2001, which the duplicate checks run
// into.
TOrgSeed PortalSeed() {
  TOrgSeed seed = ThreeCompanies();
  seed.Sql +=
      "INSERT INTO integrate (guid, caption, url, picname, display, tag, companyid, deptid, createtime, sortnumber, "
      "messagestyleid) VALUES " +
      PortalRow("{S}", "系统消息", 1, "", "default.bmp", 1) + ", " +
      PortalRow("{A}", "办公系统", 0, "http://oa.example.com/", "a.bmp", 0) + ", " +
      PortalRow("{B}", "公告", 1, "", "b.bmp", 2001) + ";";
  return seed;
}

// Nothing waits between the trigger and the lookup, so the page must exist when trigger() returns.
// The result is null if no page has that key or it is of another class; callers check it.
TfrmWebIntegration* OpenPage(TConsoleUiFixture& f) {
  f.Main()->sys_webconfig->trigger();
  return qobject_cast<TfrmWebIntegration*>(f.Main()->PageHost()->Find("web_integration"));
}

// Returns the first row with the caption, or null. Captions are not unique across the two kinds of
// entry, so after adding a second "办公系统" the other test takes the current row instead.
QTreeWidgetItem* RowByCaption(TfrmWebIntegration& Page, const QString& Caption) {
  for (int i = 0; i < Page.lv_WebIntegration->topLevelItemCount(); ++i)
    if (Page.lv_WebIntegration->topLevelItem(i)->text(wcName) == Caption) return Page.lv_WebIntegration->topLevelItem(i);
  return nullptr;
}
}  // namespace

class WebIntegrationTest : public QObject {
  Q_OBJECT

 private slots:
  void MissingIconsAreAllFetchedAndTheSystemEntryIsKept() {
    TConsoleUiFixture f("ui_web_icons", PortalSeed());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    // The server's icons have to be in place before the page opens, because loading the list is
    // what makes the console ask for them.
    std::filesystem::create_directories(f.Server().File("data/webimg"));
    // Different colours give the two files different bytes, so an answer saved under the wrong
    // name fails the byte comparison below.
    WriteBmp(f.Server().File("data/webimg/a.bmp"), Qt::red);
    WriteBmp(f.Server().File("data/webimg/b.bmp"), Qt::green);
    QVERIFY(f.StartMain());
    TfrmWebIntegration* page = OpenPage(f);
    QVERIFY(page);
    QVERIFY(WaitEvents([&] { return page->lv_WebIntegration->topLevelItemCount() == 3; }));
    const std::string img = ConsoleFolder().ImgFolder();
    // Both icons asked for, both answers kept: the files and the rows' images.
    QVERIFY(WaitEvents([&] { return Exists(img + "a.bmp") && Exists(img + "b.bmp"); }));
    QVERIFY(WaitEvents([&] {
      return TfrmWebIntegration::RowImage(RowByCaption(*page, "办公系统")) > 0 &&
             TfrmWebIntegration::RowImage(RowByCaption(*page, "公告")) > 0;
    }));
    // Three rows but two requests: default.bmp of the system entry is not asked for.
    QCOMPARE(Count(f.SentCommands(), "GetIntegragePicFile"), 2);
    QCOMPARE(LoadFileBytes(img + "a.bmp"), LoadFileBytes(f.Server().File("data/webimg/a.bmp")));
    QTreeWidgetItem* system = RowByCaption(*page, "系统消息");
    QVERIFY(system);
    // The content column depends on the kind of entry: a portal shows its message id, here 1, and
    // a system integration shows its address decoded from base64.
    QCOMPARE(system->text(wcContent), QString("1"));
    QCOMPARE(system->text(wcType), QString("消息门户"));
    QCOMPARE(TfrmWebIntegration::RowImage(system), 0);
    QCOMPARE(RowByCaption(*page, "办公系统")->text(wcContent), QString("http://oa.example.com/"));

    // The system-message entry: neither edited nor deleted, nothing sent.
    const size_t sent = f.Sent.size();
    // Both button handlers work on the current row, so it is selected first.
    page->lv_WebIntegration->setCurrentItem(system);
    page->btn_editClick();
    page->btn_deleteClick();
    QVERIFY(f.Prompts.Shown("系统默认的系统消息配置，不允许编辑！"));
    QVERIFY(f.Prompts.Shown("系统默认的系统消息配置，不允许删除！"));
    // An editor opened by the refused edit would have made this 2.
    QCOMPARE(f.Runner.Runs, 1);  // the login form only
    QCOMPARE(f.Sent.size(), sent);

    // A page opened again fetches nothing: the icons are there now.
    page->lv_WebIntegration->setCurrentItem(RowByCaption(*page, "办公系统"));
    page->btn_deleteClick();
    // Only the row's removal is waited for. The checks after it run at once, so the row may leave
    // the tree only when the database row and both icon files are gone.
    QVERIFY(WaitEvents([&] { return page->lv_WebIntegration->topLevelItemCount() == 2; }));
    QVERIFY(!Exists(img + "a.bmp"));
    QCOMPARE(f.Query("SELECT COUNT(*) FROM integrate WHERE guid = '{A}'"), std::string("0"));
    QVERIFY(!Exists(f.Server().File("data/webimg/a.bmp")));
  }

  void EntriesAreAddedWithTheirIconAndLowIdsRefused() {
    TConsoleUiFixture f("ui_web_add", PortalSeed());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain());
    TfrmWebIntegration* page = OpenPage(f);
    QVERIFY(page);
    QVERIFY(WaitEvents([&] { return page->lv_WebIntegration->topLevelItemCount() == 3; }));
    const std::string bmp = WriteBmp(f.Folder() + "/icon.bmp", Qt::blue);

    struct TRefusal {
      const char *Name, *Id, *Message;
    };
    // Each row breaks one rule and is otherwise acceptable: 2002 is a free id, and 1024 is the
    // highest refused value, so 1025 would be the first allowed. In the last row the message names
    // the entry that holds id 2001, not the name typed.
    const TRefusal refusals[] = {
        {"", "2002", "名称不能为空！"},
        {"新门户", "", "消息ID不能为空！"},
        {"新门户", "1", "消息ID必须大于1024！"},
        {"新门户", "1024", "消息ID必须大于1024！"},
        {"公告", "2002", "名称为：公告 已经存在！"},
        {"新门户", "2001", "名称为：公告 的消息ID已经存在！"},
    };
    bool added = false;
    // Runs while the dialog is open. A failing QVERIFY or QCOMPARE in here returns from the lambda
    // alone, so "added" carries the outcome to the test and stays false if an earlier check ended
    // the script.
    f.Runner.Script = [&](QDialog& d) {
      auto& editor = static_cast<TfrmWebIntegrationInfo&>(d);
      // Choosing the portal kind switches the inputs: the message id opens and the address closes.
      editor.rb_MessagePort->click();
      QVERIFY(editor.edt_MessageID->isEnabled());
      QVERIFY(!editor.mem_url->isEnabled());
      const size_t sent = f.Sent.size();
      for (const TRefusal& r : refusals) {
        // Emptied for every case, so that a size of 1 means this click gave exactly one message.
        f.Prompts.Messages.clear();
        editor.edt_Name->setText(QString::fromUtf8(r.Name));
        editor.edt_MessageID->setText(r.Id);
        editor.btn_OK->click();
        QCOMPARE(f.Prompts.Messages.size(), size_t(1));
        QCOMPARE(f.Prompts.Messages[0].Text, std::string(r.Message));
      }
      QCOMPARE(f.Sent.size(), sent);
      // The same name as a system-integration row does not count for a portal.
      editor.edt_Name->setText(QString::fromUtf8("办公系统"));
      editor.edt_MessageID->setText("2002");
      editor.edt_SortNumber->setText("3");
      editor.ChoosePicture(bmp);
      editor.btn_OK->click();
      // The count goes from 3 to 4 while the editor is still open, so the wait belongs inside the
      // script.
      added = WaitEvents([&] { return page->lv_WebIntegration->topLevelItemCount() == 4; });
      // Stays open, emptied for the next entry.
      QVERIFY(editor.isVisible());
      QVERIFY(editor.edt_Name->text().isEmpty());
    };
    page->btn_addClick();
    // The script holds references to locals and casts to this editor class, so it must not stay
    // set for a later dialog.
    f.Runner.Script = nullptr;
    QVERIFY(added);
    QTreeWidgetItem* row = page->lv_WebIntegration->currentItem();
    QVERIFY(row);
    QCOMPARE(row->text(wcName), QString("办公系统"));
    QCOMPARE(row->text(wcContent), QString("2002"));
    QCOMPARE(row->text(wcType), QString("消息门户"));
    QCOMPARE(row->text(wcSort), QString("3"));
    // The guid is not known beforehand. It is read from the new row and then names the icon file
    // on both sides.
    const std::string guid = row->text(wcGuid).toStdString();
    QCOMPARE(row->text(wcPicName).toStdString(), guid + ".bmp");
    QVERIFY(TfrmWebIntegration::RowImage(row) > 0);
    QVERIFY(Exists(ConsoleFolder().ImgFolder() + guid + ".bmp"));
    QVERIFY(Exists(f.Server().File("data/webimg/" + guid + ".bmp")));
    QCOMPARE(LoadFileBytes(f.Server().File("data/webimg/" + guid + ".bmp")), LoadFileBytes(bmp));
    // Query returns the columns of a row joined by tabs; tag 1 marks the portal kind.
    QCOMPARE(QString::fromStdString(
                 f.Query("SELECT caption, tag, messagestyleid, sortnumber, picname FROM integrate WHERE guid = '" + guid + "'")),
             QString::fromStdString("办公系统\t1\t2002\t3\t" + guid + ".bmp"));

    // Editing without a new icon sends the current picture name and no content.
    f.Runner.Script = [&](QDialog& d) {
      auto& editor = static_cast<TfrmWebIntegrationInfo&>(d);
      // The kind of an existing entry is fixed, and OK stays disabled until a field changes.
      QVERIFY(!editor.grp_Type->isEnabled());
      QCOMPARE(editor.edt_MessageID->text(), QString("2002"));
      QVERIFY(!editor.btn_OK->isEnabled());
      editor.edt_Name->setText(QString::fromUtf8("门户二"));
      QVERIFY(editor.btn_OK->isEnabled());
      editor.btn_OK->click();
      // Unlike adding, a successful edit closes the editor. Waiting for that keeps the script
      // running until the edit is through, before the row and the database are read.
      WaitEvents([&] { return !editor.isVisible(); });
    };
    page->btn_editClick();
    f.Runner.Script = nullptr;
    QCOMPARE(f.Sent.back()->Cmd(), std::string("SetIntegrageteInfo"));
    QCOMPARE(f.Sent.back()->ContentSize(), int64_t(0));
    // The "web" head is itself JSON held as text, so it is parsed a second time to reach picname.
    QVERIFY(JsonText(ParseJson(JsonText(f.Sent.back()->Heads(), "web")), "picname") == guid + ".bmp");
    // The pointer was taken before the edit, so the page must update the item in place; rebuilding
    // the list would leave it dangling.
    QCOMPARE(row->text(wcName), QString("门户二"));
    QCOMPARE(QString::fromStdString(f.Query("SELECT caption, picname FROM integrate WHERE guid = '" + guid + "'")),
             QString::fromStdString("门户二\t" + guid + ".bmp"));
  }
};

QTEST_MAIN(WebIntegrationTest)
#include "WebIntegrationTest.moc"
