// The system broadcast and the slide-in window: against `server manager` a round sends to each
// company in turn, from the last to the first, and the closing pop-up names each company that
// failed, with its state ("无应答" when no answer came); against the scripted server a round
// that succeeds everywhere shows "系统消息发送" + state + "!". The pop-up slides into the bottom
// right corner of the available geometry, stays for its time-out, slides out and is freed; its
// content is one line and its http:// links reach the URL handler.
#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QtTest>
#include <thread>

#include "ConsoleUiFixture.h"
#include "ScriptedServer.h"
#include "console/net/IMHttpTask.h"
#include "console/net/NetWorkStartup.h"
#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/OrgLoad.h"
#include "console/ui/core/OrgModel.h"
#include "console/ui/core/RequestQueue.h"
#include "console/ui/pages/MainWindow.h"
#include "console/ui/pages/PageHost.h"
#include "console/ui/pages/PopMessage.h"
#include "console/ui/pages/SysMsgBroadCast.h"

using namespace corlane;

/// The test's browser: records the URLs it is asked to open.
class TUrlRecorder : public QObject {
  Q_OBJECT

 public:
  std::vector<std::string> Opened;

 public slots:
  void Open(const QUrl& Url) { Opened.push_back(Url.toString().toStdString()); }
};

namespace {
/// The pop-ups open now.
std::vector<TFrmPopMessage*> Pops() {
  std::vector<TFrmPopMessage*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* p = qobject_cast<TFrmPopMessage*>(w); p && p->isVisible()) out.push_back(p);
  return out;
}

void CloseAllPops() {
  for (TFrmPopMessage* p : Pops()) p->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

/// The one pop-up titled Title once it is there; nil after 20 s.
TFrmPopMessage* WaitPop(const char* Title) {
  TFrmPopMessage* found = nullptr;
  WaitEvents([&] {
    for (TFrmPopMessage* p : Pops())
      if (p->lbTitle->text() == QString::fromUtf8(Title)) found = p;
    return found != nullptr;
  });
  return found;
}

std::vector<int32_t> BroadcastCompanies(const std::vector<TRef<TIMPacket>>& Sent) {
  std::vector<int32_t> out;
  for (const auto& p : Sent)
    if (p->Cmd() == "SysMsgBroadCast") out.push_back(JsonInt(p->Heads(), "companyid"));
  return out;
}

bool Gone(const QPointer<TFrmPopMessage>& P) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return P.isNull();
}
}  // namespace

class BroadcastTest : public QObject {
  Q_OBJECT

 private slots:
  void EachFailedCompanyIsNamed() {
    TOrgSeed seed = ThreeCompanies();
    seed.Sql += "DELETE FROM deptemp WHERE companyid = 2;";
    TConsoleUiFixture f("ui_broadcast", seed, 5000);
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain());
    f.Main()->sys_sysmsgSend->trigger();
    auto* page = qobject_cast<TfrmSysMSgBroadCast*>(f.Main()->PageHost()->Find("sys_msg_broadcast"));
    QVERIFY(page);
    QCOMPARE(page->edt_title->text(), QString("系统消息"));
    page->btn_Send->click();
    QVERIFY(f.Prompts.Shown("请输入发送的消息内容！"));
    f.Prompts.ConfirmAnswer = false;
    page->mem_URL->setPlainText(QString::fromUtf8("停机通知"));
    page->btn_Send->click();
    QVERIFY(f.Prompts.Shown("您确定要给所有人，发送系统消息吗？"));
    QVERIFY(BroadcastCompanies(f.Sent).empty());

    // The server has no delivery channel yet: companies with members fail with its code, the
    // one without members with "失败!"; each is named once, in the order they were sent.
    f.Prompts.ConfirmAnswer = true;
    page->btn_Send->click();
    TFrmPopMessage* pop = WaitPop("系统提示");
    QVERIFY(pop);
    QCOMPARE(BroadcastCompanies(f.Sent), (std::vector<int32_t>{11, 2, 1}));
    QCOMPARE(pop->htmlLable->text(),
             QString::fromUtf8("系统消息发送失败：<br/>丙：失败,错误代码：0<br/>乙：失败!<br/>甲：失败,错误代码：0"));
    for (const auto& p : f.Sent)
      if (p->Cmd() == "SysMsgBroadCast") {
        QCOMPARE(JsonText(p->Heads(), "SysTitle"), std::string("系统消息"));
        QCOMPARE(JsonText(p->Heads(), "SysCNT"), std::string("停机通知"));
        QCOMPARE(JsonInt(p->Heads(), "TimeOut"), 5000);
      }
    QCOMPARE(pop->AutoCloseTimeOut, 5000);
    CloseAllPops();

    // No answer at all: every company is still sent to and named.
    f.StopServer();
    f.Sent.clear();
    page->btn_Send->click();
    pop = WaitPop("系统提示");
    QVERIFY(pop);
    QCOMPARE(BroadcastCompanies(f.Sent), (std::vector<int32_t>{11, 2, 1}));
    QCOMPARE(pop->htmlLable->text(), QString::fromUtf8("系统消息发送失败：<br/>丙：无应答<br/>乙：无应答<br/>甲：无应答"));
    QVERIFY(!page->Sending());
    CloseAllPops();
  }

  void AllSucceededShowsTheState() {
    TScriptedServer server;
    server.AnswerCommand("SysMsgBroadCast", R"({"state":"成功!"})");
    TConsoleNetSettings s;
    s.WorkerCount = 2;
    TConsoleNetRuntime runtime(s, true);
    TTestPrompter prompts;
    SetConsolePrompter(&prompts);
    ServerHost = "127.0.0.1";
    ServerPort = server.Port();
    std::vector<TRef<TIMPacket>> sent;
    SetRequestObserver([&](TIMPacket* p) { sent.push_back(TRef<TIMPacket>::Share(p)); });
    {
      TOrgModel model;
      AddCompanies(model, {{1, "甲"}, {2, "乙"}, {3, "丙"}});
      TfrmSysMSgBroadCast page(model);
      page.mem_URL->setPlainText("x");
      page.edt_Timer->setText("3");
      page.btn_Send->click();
      TFrmPopMessage* pop = WaitPop("系统提示");
      QVERIFY(pop);
      QCOMPARE(pop->htmlLable->text(), QString::fromUtf8("系统消息发送成功!!"));
      QCOMPARE(BroadcastCompanies(sent), (std::vector<int32_t>{3, 2, 1}));
      QCOMPARE(JsonInt(sent[0]->Heads(), "TimeOut"), 3000);
      QCOMPARE(server.Requests(), 3);
      CloseAllPops();
    }
    SetRequestObserver(nullptr);
    SetConsolePrompter(nullptr);
    ServerHost.clear();
    ServerPort = 0;
  }

  void PopUpSlidesInStaysAndGoes() {
    TUrlRecorder browser;
    QDesktopServices::setUrlHandler("http", &browser, "Open");
    QPointer<TFrmPopMessage> pop = ShowPopMessage(
        "  第一行\r\n<a href=\"http://portal.example.com/x\">门户</a>\r\n<a href=\"ftp://f/\">f</a> ", "标题", 1500);
    QVERIFY(pop);
    QVERIFY(pop->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(pop->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(pop->windowFlags() & Qt::Tool, Qt::Tool);
    QCOMPARE(pop->lbTitle->text(), QString("标题"));
    QCOMPARE(pop->htmlLable->text(),
             QString::fromUtf8("第一行<a href=\"http://portal.example.com/x\">门户</a><a href=\"ftp://f/\">f</a>"));
    const QRect area = pop->WorkArea();
    QCOMPARE(area, QGuiApplication::primaryScreen()->availableGeometry());
    const QRect in(area.x() + area.width() - 462 - 4, area.y() + area.height() - 286, 462, 286);
    QVERIFY(pop->y() >= in.y());
    QVERIFY(WaitEvents([&] { return pop && pop->geometry() == in; }));
    // The stay runs on the form's own timer, started by the tick that put it in place: what
    // is left of it now is the least time until it slides out.
    QCOMPARE(pop->StayTimer->interval(), 1500);
    QElapsedTimer stay;
    stay.start();
    const qint64 left = pop->StayTimer->isActive() ? pop->StayTimer->remainingTime() : 0;
    QVERIFY(left <= 1500);

    emit pop->htmlLable->linkActivated("http://portal.example.com/x");
    emit pop->htmlLable->linkActivated("ftp://f/");
    QCOMPARE(browser.Opened, std::vector<std::string>{"http://portal.example.com/x"});

    // Stays for its time-out, then slides out and is freed.
    QVERIFY(WaitEvents([&] { return !pop || pop->y() > in.y(); }));
    QVERIFY2(stay.elapsed() >= left, (std::to_string(stay.elapsed()) + " ms of " + std::to_string(left)).c_str());
    QVERIFY(WaitEvents([&] { return Gone(pop); }));

    // A time-out of 0 stays until its close button.
    QPointer<TFrmPopMessage> kept = ShowPopMessage("x", "t", 0);
    QVERIFY(WaitEvents([&] { return kept->geometry() == in && !kept->FadeInTimer->isActive(); }));
    WaitEvents([] { return false; }, 300);
    QVERIFY(!kept->StayTimer->isActive() && !kept->FadeOutTimer->isActive());
    kept->btn_close->click();
    QVERIFY(WaitEvents([&] { return Gone(kept); }));

    // Off the main thread nothing is shown.
    TFrmPopMessage* other = reinterpret_cast<TFrmPopMessage*>(1);
    std::thread([&] { other = ShowPopMessage("x", "t", 100); }).join();
    QVERIFY(other == nullptr);
    QDesktopServices::unsetUrlHandler("http");
  }

  void PreviewsNeedTitleAndContent() {
    TConsoleNetRuntime runtime(TConsoleNetSettings{}, true);
    TOrgModel model;
    TTestPrompter prompts;
    SetConsolePrompter(&prompts);
    {
      TfrmSysMSgBroadCast page(model);
      page.edt_title->setText("  ");
      page.btn_view1->click();
      QVERIFY(prompts.Shown("请输入标题！"));
      page.edt_title->setText(QString::fromUtf8("预览"));
      page.btn_view2->click();
      QVERIFY(prompts.Shown("请输入消息内容！"));
      QVERIFY(Pops().empty());
      page.edt_Timer->setText("x");
      page.Button1->click();
      TFrmPopMessage* pop = WaitPop("预览");
      QVERIFY(pop);
      QCOMPARE(pop->AutoCloseTimeOut, 5000);
      QVERIFY(pop->htmlLable->text().contains("sessionid=KARV_SESSIONID"));
      CloseAllPops();
    }
    SetConsolePrompter(nullptr);
  }
};

QTEST_MAIN(BroadcastTest)
#include "BroadcastTest.moc"
