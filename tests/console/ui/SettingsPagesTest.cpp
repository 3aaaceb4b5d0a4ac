// The start page, administrator password and message record pages against `server manager`:
// start pages saved and read back per company (two companies of one name kept apart; a single
// company read at once), the checks before saving; a password change digested trimmed, then a
// login with the new password; an account's records page by page with the receiver shown.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include "ConsoleUiFixture.h"
#include "base/Digest.h"
#include "base/FileUtils.h"
#include "base/TimeUtilsEx.h"
#include "console/net/GMTToLocal.h"
#include "console/ui/core/ConsoleFolder.h"
#include "console/ui/core/LoginSettings.h"
#include "console/ui/core/RequestQueue.h"
#include "console/ui/pages/MainWindow.h"
#include "console/ui/pages/ManagerPsChange.h"
#include "console/ui/pages/MsgRecord.h"
#include "console/ui/pages/NewPage.h"
#include "console/ui/pages/PageHost.h"

using namespace corlane;

namespace {
int Count(const std::vector<std::string>& Cmds, const std::string& Cmd) {
  return static_cast<int>(std::count(Cmds.begin(), Cmds.end(), Cmd));
}

// Returns straight after the trigger without waiting for answers; null means that the page is
// missing or of another class.
TfrmNewPage* OpenNewPage(TConsoleUiFixture& f) {
  f.Main()->confg_NewPage->trigger();
  return qobject_cast<TfrmNewPage*>(f.Main()->PageHost()->Find("new_page"));
}

// Finds the company by id, since two of them can share a caption. Setting the index in code opens
// no popup, so the close-up handler, which makes the page react to the choice, is called by hand.
void Choose(TfrmNewPage& Page, int32_t CompanyId) {
  Page.cmb_Company->setCurrentIndex(Page.cmb_Company->findData(CompanyId));
  Page.cmb_CompanyCloseUp();
}

// Width and height are passed as text so that the tests can enter empty and non-numeric values.
void Fill(TfrmNewPage& Page, bool Pop, const char* Url, const char* Title, const char* Width, const char* Height) {
  Page.CheckBox1->setChecked(Pop);
  Page.mem_URL->setPlainText(QString::fromUtf8(Url));
  Page.edt_title->setText(QString::fromUtf8(Title));
  Page.edt_Width->setText(Width);
  Page.Edt_Height->setText(Height);
}

// Clears the messages first, or the success of an earlier save would end the wait at once. False
// means that no success message came in time.
bool Saved(TConsoleUiFixture& f, TfrmNewPage& Page) {
  f.Prompts.Messages.clear();
  Page.btn_Save->click();
  return WaitEvents([&] { return f.Prompts.Shown("保存 成功！"); });
}

/// Counts the answers (and nil answers) the console's requests get.
struct TAnswerCount {
  // The observer holds a pointer to this object, so the destructor has to take it off again;
  // otherwise a later answer would write into a counter that is gone.
  TAnswerCount() {
    SetAnswerObserver([this](TIMPacket*, TIMPacket*) { ++Answers; });
  }
  ~TAnswerCount() { SetAnswerObserver(nullptr); }
  /// Every request sent so far has had its answer.
  bool AllAnswered(const TConsoleUiFixture& f) const { return Answers >= f.Sent.size(); }
  // Counts from the moment the observer is set, while Sent holds the requests since the fixture
  // started. A test therefore first sets this to Sent.size(), or AllAnswered() would wait for
  // answers that had come before.
  size_t Answers = 0;
};

TOrgSeed RecordSeed() {
  TOrgSeed seed = ThreeCompanies();
  std::string rows;
  for (int i = 1; i <= 31; ++i)
    rows += (i > 1 ? ", " : "") + std::string("(") + std::to_string(i) + ", 'peer" + std::to_string(i) + "@b.com', '消息" +
            std::to_string(i) + "', '2026-01-02 03:04:05', 0, 'zhang@a.com')";
  rows += ", (40, 'li@a.com', 'other', '2026-01-02 03:04:05', 0, 'wang@a.com')";
  seed.Sql += "INSERT INTO msn (id, messagemail, messagecontent, messagedatetime, messagetype, RecMail) VALUES " + rows + ";";
  return seed;
}
}  // namespace

class SettingsPagesTest : public QObject {
  Q_OBJECT

 private slots:
  void StartPagesRoundTripPerCompanyId() {
    TOrgSeed seed = ThreeCompanies();
    seed.Sql += "INSERT INTO company (companyid, caption) VALUES (12, '乙');";
    TConsoleUiFixture f("ui_new_page", seed);
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain());
    TAnswerCount answers;
    answers.Answers = f.Sent.size();
    TfrmNewPage* page = OpenNewPage(f);
    QVERIFY(page);
    QCOMPARE(page->cmb_Company->count(), 4);
    QVERIFY(page->cmb_Company->isEnabled());
    QCOMPARE(page->cmb_Company->itemText(page->cmb_Company->findData(12)), QString("乙"));
    // With several companies to choose from, opening the page reads nothing; the first read comes
    // with the first choice.
    QCOMPARE(Count(f.SentCommands(), "NewPage"), 0);

    // Nothing chosen, then the checks in order; nothing is sent.
    struct {
      const char *Url, *Title, *Width, *Height, *Message;
    } const refused[] = {
        {"http://a/", "", "618", "440", "请指定标题！"},       {"  ", "标题", "618", "440", "请页面链接的URL地址！"},
        {"http://a/", "标题", "0", "440", "请指定窗体宽度！"}, {"http://a/", "标题", "", "440", "请指定窗体宽度！"},
        {"http://a/", "标题", "618", "", "请指定窗体高度！"},
    };
    page->btn_Save->click();
    QVERIFY(f.Prompts.Shown("请选择公司！"));
    Choose(*page, 2);
    // Each row spoils one field, so exactly one message is due. A width of "0" and an empty one
    // get the same refusal; "abc" is not in the table because it is accepted further down and
    // stored as 618.
    for (const auto& r : refused) {
      f.Prompts.Messages.clear();
      Fill(*page, true, r.Url, r.Title, r.Width, r.Height);
      page->btn_Save->click();
      QCOMPARE(f.Prompts.Messages.size(), size_t(1));
      QCOMPARE(f.Prompts.Messages[0].Text, std::string(r.Message));
    }
    // The count is taken once nothing is outstanding. A total of 1 shows that the read was sent
    // and that none of the five refused saves was.
    QVERIFY(WaitEvents([&] { return answers.AllAnswered(f); }));
    QCOMPARE(Count(f.SentCommands(), "NewPage"), 1);  // the read of company 2

    // Two companies of one name: each keeps its own page; a non-numeric width is saved as 618.
    Fill(*page, true, "http://news.example.com/2", " 公司新闻 ", "abc", "300");
    QVERIFY(Saved(f, *page));
    Choose(*page, 12);
    // The old values have to go before the answer for company 12 arrives, or company 2's page
    // would be shown, and could be saved, under the other company.
    QCOMPARE(page->edt_Width->text(), QString("618"));  // reset before the answer
    QVERIFY(page->mem_URL->toPlainText().isEmpty());
    Fill(*page, false, "http://news.example.com/12", "十二", "700", "500");
    QVERIFY(Saved(f, *page));

    Choose(*page, 2);
    // The URL differs between the two companies, so its arrival marks the right answer; the other
    // fields are compared after it.
    QVERIFY(WaitEvents([&] { return page->mem_URL->toPlainText() == "http://news.example.com/2"; }));
    // Typed with a space on either side and stored without them.
    QCOMPARE(page->edt_title->text(), QString("公司新闻"));
    QCOMPARE(page->edt_Width->text(), QString("618"));
    QCOMPARE(page->Edt_Height->text(), QString("300"));
    QVERIFY(page->CheckBox1->isChecked());
    Choose(*page, 12);
    QVERIFY(WaitEvents([&] { return page->mem_URL->toPlainText() == "http://news.example.com/12"; }));
    QCOMPARE(page->edt_Width->text(), QString("700"));
    QVERIFY(!page->CheckBox1->isChecked());
    // A company without a stored page keeps the defaults.
    Choose(*page, 11);
    // Nothing on the page changes for a company without a stored page, so the answers are the one
    // thing to wait for.
    QVERIFY(WaitEvents([&] { return answers.AllAnswered(f); }));
    QVERIFY(page->mem_URL->toPlainText().isEmpty());
    QCOMPARE(page->Edt_Height->text(), QString("440"));
    // The folder is named after the company id, which is what keeps the two companies called 乙
    // apart on the server.
    const TJson stored = ParseJson(LoadTextFileUtf8(f.Server().File("data/NewPage/12/newpage.txt")));
    QCOMPARE(JsonText(stored, "URL"), std::string("http://news.example.com/12"));
  }

  void SingleCompanyIsReadAtOnce() {
    TConsoleUiFixture f("ui_new_page_one", ThreeCompanies());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain("1", "boss", "secret"));
    TfrmNewPage* page = OpenNewPage(f);
    QVERIFY(page);
    QCOMPARE(page->cmb_Company->count(), 1);
    QVERIFY(!page->cmb_Company->isEnabled());
    Fill(*page, true, "http://one/", "一", "640", "480");
    QVERIFY(Saved(f, *page));
    // A second page reads the setting without any click.
    TfrmNewPage second(f.Main()->Model());
    // The new page starts with its own empty fields, so this URL can come only from its own read.
    QVERIFY(WaitEvents([&] { return second.mem_URL->toPlainText() == "http://one/"; }));
    QCOMPARE(second.Edt_Height->text(), QString("480"));
  }

  void ManagerPasswordChangeThenLogin() {
    TConsoleUiFixture f("ui_manager_ps", ThreeCompanies());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain());
    // A remembered login password follows the change (and only a change that succeeded).
    TLoginSettings login = ReadLoginSettings(ConsoleFolder());
    // Puts "secret" into the stored login so that there is a password to follow the change;
    // address, user and company are written back as they were read.
    QVERIFY(
        WriteLoginSettings(ConsoleFolder(), {login.ip, std::to_string(login.port), login.username, login.eid, true, "secret"}));
    // A QVERIFY that fails inside the script leaves just the lambda. The flag then stays false,
    // and the check after the trigger ends the test.
    bool closed = false;
    f.Runner.Script = [&](QDialog& d) {
      auto& dialog = static_cast<TfrmManagerPsChange&>(d);
      QCOMPARE(dialog.edt_username->text(), QString("admin"));
      QVERIFY(dialog.edt_username->isReadOnly());
      QCOMPARE(dialog.edt_ps->echoMode(), QLineEdit::Password);
      struct {
        const char *Old, *New, *Confirm, *Message;
      } const refused[] = {
          {"secret", "", "x", "新密码不能为空！"},
          {"secret", "x", "", "确认新密码不能为空"},
          {"secret", "x", "y", "两次输入的密码不一致，请重新输入！"},
      };
      const size_t sent = f.Sent.size();
      // An empty new password and an empty confirmation are each reported as such, before the two
      // are compared; "x" against "y" reaches the comparison.
      for (const auto& r : refused) {
        f.Prompts.Messages.clear();
        dialog.edt_oldps->setText(r.Old);
        dialog.edt_ps->setText(r.New);
        dialog.edt_psOK->setText(r.Confirm);
        dialog.btn_ok->click();
        QCOMPARE(f.Prompts.Messages.size(), size_t(1));
        QCOMPARE(f.Prompts.Messages[0].Text, std::string(r.Message));
      }
      QCOMPARE(f.Sent.size(), sent);
      // A wrong old password: refused by the server, the dialog stays.
      dialog.edt_oldps->setText("wrong");
      dialog.edt_ps->setText("n3w");
      dialog.edt_psOK->setText("n3w");
      dialog.btn_ok->click();
      QVERIFY(WaitEvents([&] { return f.Prompts.Shown("密码修改失败:旧密码输入错误！"); }));
      QVERIFY(dialog.isVisible());
      // The refusal must leave the remembered password alone, or the next login would use one the
      // server doesn't accept.
      QCOMPARE(ReadLoginSettings(ConsoleFolder()).password, std::string("secret"));
      // Surrounding spaces are no part of either password.
      dialog.edt_oldps->setText(" secret ");
      // The two new entries carry different spaces, so they match only if they are trimmed before
      // the comparison; the digest checked below is that of the bare "n3w".
      dialog.edt_ps->setText(" n3w ");
      dialog.edt_psOK->setText("n3w  ");
      dialog.btn_ok->click();
      closed = WaitEvents([&] { return !dialog.isVisible(); });
    };
    f.Main()->sys_managerPs->trigger();
    f.Runner.Script = nullptr;
    QVERIFY(closed);
    QVERIFY(f.Prompts.Shown("密码修改成功"));
    QCOMPARE(f.Query("SELECT password FROM manager_user WHERE logname = 'admin'"), MD5String("n3w"));
    QCOMPARE(ReadLoginSettings(ConsoleFolder()).password, std::string("n3w"));
    // A fresh login on the same server shows that the new password is accepted there, and not
    // merely stored.
    QVERIFY(f.StartMain("0", "admin", "n3w"));
  }

  void RecordsPageByPage() {
    TConsoleUiFixture f("ui_msg_record", RecordSeed());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain());
    TAnswerCount answers;
    answers.Answers = f.Sent.size();
    f.Main()->qry_MSNRecord->trigger();
    auto* page = qobject_cast<TfrmMsgRecord*>(f.Main()->PageHost()->Find("msg_record"));
    QVERIFY(page);
    // Before the first search there is no page at all, 0 of 0, which differs from a search without
    // results: that one counts as page 1 of 1.
    QCOMPARE(page->lbl_CurrentPage->text(), QString("当前第0页/0页"));
    QVERIFY(!page->btn_first->isEnabled() && !page->btn_last->isEnabled());
    page->btn_search->click();
    QVERIFY(f.Prompts.Shown("请输入用户账号！"));

    // 31 records, all received: two pages, the receiver shown on each row.
    page->edt_mail->setText(" zhang@a.com ");
    page->btn_search->click();
    // The first page is full at 30 rows; the remaining record makes TotalPageCount 2.
    QVERIFY(WaitEvents([&] { return page->Lv_MessageRecord->topLevelItemCount() == 30; }));
    QCOMPARE(page->TotalPageCount, 2);
    QCOMPARE(page->cmb_Page->count(), 2);
    QCOMPARE(page->lbl_CurrentPage->text(), QString("当前第1页/2页"));
    QVERIFY(!page->btn_first->isEnabled() && !page->btn_up->isEnabled());
    QVERIFY(page->btn_down->isEnabled() && page->btn_last->isEnabled());
    // The stored time is taken as GMT and shown in local time. Converting the expected value with
    // the same function keeps the test independent of the machine's time zone.
    const TDateTime local = GMTToLocal(EncodeDateTime(2026, 1, 2, 3, 4, 5));
    QTreeWidgetItem* first = page->Lv_MessageRecord->topLevelItem(0);
    QCOMPARE(first->text(0), QString("peer1@b.com"));
    QCOMPARE(first->text(1), QString("zhang@a.com"));
    QCOMPARE(first->text(2), QString("消息1"));
    QCOMPARE(first->text(3).toStdString(), FormatDateTime("hh:nn:ss", local));
    // The space at the end of the format is part of the text shown in the cell.
    QCOMPARE(first->text(4).toStdString(), FormatDateTime("yyyy-mm-dd ", local));
    page->Lv_MessageRecord->setCurrentItem(first);
    QCOMPARE(page->lbl_receiver->text(), QString("收件人：zhang@a.com"));
    QCOMPARE(page->lbl_sender->text(), QString("发信人：peer1@b.com"));
    QCOMPARE(page->mem_Msg->toPlainText(), QString("消息1"));

    page->btn_down->click();
    // 31 records less the 30 of the first page leave one row, peer31.
    QVERIFY(WaitEvents([&] { return page->Lv_MessageRecord->topLevelItemCount() == 1; }));
    QCOMPARE(page->Lv_MessageRecord->topLevelItem(0)->text(0), QString("peer31@b.com"));
    QCOMPARE(page->Lv_MessageRecord->topLevelItem(0)->text(1), QString("zhang@a.com"));
    QCOMPARE(page->lbl_CurrentPage->text(), QString("当前第2页/2页"));
    QVERIFY(page->btn_first->isEnabled() && !page->btn_down->isEnabled());
    // At the last page "down" moves nowhere and asks for nothing.
    QVERIFY(WaitEvents([&] { return answers.AllAnswered(f); }));
    const int pages = Count(f.SentCommands(), "GetMsnRecrode");
    // Called directly because btn_down is disabled here and a click on a disabled button does
    // nothing. Only the click on btn_first may ask the server, hence pages + 1; a request from
    // this call would make it pages + 2.
    page->PagerClick(2);
    page->btn_first->click();
    QVERIFY(WaitEvents([&] { return page->Lv_MessageRecord->topLevelItemCount() == 30; }));
    QCOMPARE(Count(f.SentCommands(), "GetMsnRecrode"), pages + 1);

    // No records: one page, an empty list.
    page->edt_mail->setText("nobody@a.com");
    page->btn_search->click();
    QVERIFY(WaitEvents([&] { return page->Lv_MessageRecord->topLevelItemCount() == 0; }));
    // An empty result still counts as one page, so the label reads 1 of 1.
    QCOMPARE(page->TotalPageCount, 1);
    QCOMPARE(page->lbl_CurrentPage->text(), QString("当前第1页/1页"));
    QVERIFY(page->btn_down->isEnabled());
  }
};

QTEST_MAIN(SettingsPagesTest)
#include "SettingsPagesTest.moc"
