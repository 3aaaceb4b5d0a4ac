// The login road against `server manager` on the private MariaDB: the requests in order with
// their token, the tree of three companies, the refusals and silences of the server, Cancel
// in the middle of the load, the settings file, the re-login after a server restart and a
// company-rule refusal.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

#include "ConsoleUiFixture.h"
#include "FreePort.h"
#include "base/FileUtils.h"
#include "base/TextUtils.h"
#include "config/IniFile.h"
#include "console/net/ConsoleHeads.h"
#include "console/net/IMHttpTask.h"
#include "console/ui/core/ConsoleFolder.h"
#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/ConsoleKeys.h"
#include "console/ui/core/EmpListModel.h"
#include "console/ui/core/LoginSettings.h"
#include "console/ui/core/OrgTreeModel.h"
#include "console/ui/core/PushDataSender.h"
#include "console/ui/core/RememberedPassword.h"
#include "console/ui/pages/LoginForm.h"
#include "console/ui/pages/MainWindow.h"
#include "console/ui/pages/OrgPage.h"

using namespace corlane;

namespace {
constexpr const char* kWrong = "请确定您输入的用户名或密码是否正确？";
constexpr const char* kNoAnswer = "服务器无响应，请检查服务器地址和端口！";

/// Captions of a tree below Parent: "a(b(c)),d".
QString Captions(const QAbstractItemModel& M, const QModelIndex& Parent = {}) {
  QStringList out;
  for (int r = 0; r < M.rowCount(Parent); ++r) {
    const QModelIndex i = M.index(r, 0, Parent);
    QString s = i.data().toString();
    if (M.rowCount(i) > 0) s += "(" + Captions(M, i) + ")";
    out << s;
  }
  return out.join(",");
}

/// A port that accepts connections (the kernel's backlog) and never answers.
class TSilentListener {
 public:
  TSilentListener() {
    FFd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port in the address stays zero, so bind picks a free one; getsockname then tells which,
    // in network byte order. accept isn't called, so a client connects and waits in vain.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(FFd, 16);
    socklen_t n = sizeof a;
    ::getsockname(FFd, reinterpret_cast<sockaddr*>(&a), &n);
    FPort = ntohs(a.sin_port);
  }
  ~TSilentListener() { ::close(FFd); }
  int Port() const { return FPort; }

 private:
  int FFd = -1;
  int FPort = 0;
};

std::string IniValue(const std::string& Key) {
  auto v = IniStore::Load(ConsoleFolder().ZvServerIni()).Read("login", Key);
  return v ? *v : std::string("<none>");
}

std::string Session(const TRef<TIMPacket>& P, const char* Name) { return std::to_string(GetRequestSessionInt(P->Heads(), Name)); }
}  // namespace

class LoginRoadTest : public QObject {
  Q_OBJECT

 private slots:
  void MissingKeysNameTheFile() {
    TempDir dir;
    std::string error;
    QVERIFY(!TConsoleKeys::Load(dir.file("keys.ini"), error));
    QVERIFY(error.find(dir.file("keys.ini")) != std::string::npos);
    // A file with just one of the keys gets past the missing-file case, so the error must now name
    // a key that isn't there.
    SaveTextFileUtf8(dir.file("keys.ini"), "[Keys]\nCipherIV=00112233445566778899AABBCCDDEEFF\n", false);
    ::chmod(dir.file("keys.ini").c_str(), 0600);
    QVERIFY(!TConsoleKeys::Load(dir.file("keys.ini"), error));
    QVERIFY(error.find("ConsoleLoginKeyText") != std::string::npos);
  }

  void RoadSequenceTokensAndTree() {
    TConsoleUiFixture f("ui_road", ThreeCompanies());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain());
    // One login, one company list, departments company by company, users company by company, then
    // the id: 1 + 1 + 3 + 3 + 1 = 9 requests. The fixed indices below rest on this order: 2 to 4
    // are departments, 7 is the last users request, 8 is GetID.
    QCOMPARE(f.SentCommands(), (std::vector<std::string>{"LogIn", "GetEnterPriseInfo", "GetDepartmentInfoStream",
                                                         "GetDepartmentInfoStream", "GetDepartmentInfoStream", "getusersStream",
                                                         "getusersStream", "getusersStream", "GetID"}));
    // The login can't carry a token, as its answer brings it; every later request must.
    QVERIFY(!f.Sent[0]->Heads().contains("Token"));
    for (size_t i = 1; i < f.Sent.size(); ++i) QCOMPARE(JsonText(f.Sent[i]->Heads(), "Token").size(), size_t(32));
    QCOMPARE(Session(f.Sent[2], "CurrProcessID") + Session(f.Sent[3], "CurrProcessID") + Session(f.Sent[4], "CurrProcessID"),
             std::string("123"));
    // The third company is number 11: this head carries the company's number, where CurrProcessID
    // above counts 1, 2, 3.
    QCOMPARE(Session(f.Sent[7], "CurrEidID"), std::string("11"));
    QCOMPARE(JsonInt(f.Sent[8]->Heads(), "typeid"), 4);

    TfrmMain& m = *f.Main();
    QCOMPARE(Captions(*m.ts_userinfor->vstModel), QString("甲[1](研发部(测试组)),乙[2](销售部),丙[11](总部(财务部(出纳组)))"));
    QVERIFY(LoginSucceeded);
    QCOMPARE(LoginCompanyID, 0);
    QCOMPARE(m.Model().UserList.size(), size_t(5));
    // One of the five users belongs to two companies and counts under each, which makes six.
    QCOMPARE(m.Model().CompanyUserList.size(), size_t(6));
    QVERIFY(NextViewID > 1000 + 50);
    QVERIFY(m.windowState() & Qt::WindowMaximized);
    QVERIFY(m.user_right->isEnabled() && !m.box_deptadd->isEnabled() && m.user_Manager->isEnabled());
    QCOMPARE(f.Runner.Runs, 1);
    QVERIFY(f.Prompts.Messages.empty());

    // "数据刷新" waits for no answer, but tells when its request went out; closing asks, then
    // writes "PushDataToMap" before it goes.
    m.refresh_data->trigger();
    // Read before events run again, so the first text is still there; the second one replaces it
    // when the sender reports, which needs the event loop.
    QCOMPARE(m.statusBar()->currentMessage(), QString("正在发送数据刷新请求…"));
    QVERIFY(m.PushData()->WaitWritten(5000));
    QVERIFY(WaitEvents([&] { return m.statusBar()->currentMessage() == QString("数据刷新请求已发送"); }));
    f.Prompts.ConfirmAnswer = false;
    m.close();
    QVERIFY(m.isVisible());
    QCOMPARE(f.Prompts.Messages.back().Text, std::string("您确定要退出管理后台吗？"));
    f.Prompts.ConfirmAnswer = true;
    m.close();
    QVERIFY(!m.isVisible());
    // One from the refresh and one from the accepted close; the declined close wrote nothing.
    QCOMPARE(m.PushData()->Written(), 2);
    QVERIFY(m.Model().CompanyList.empty());
    QVERIFY(f.Server().Running());
    // No server to take it: said so.
    f.StopServer();
    // The closed window still exists as an object, so its action can be triggered with the server
    // gone; the failure must reach the status bar.
    m.refresh_data->trigger();
    QVERIFY(WaitEvents([&] { return m.statusBar()->currentMessage() == QString("数据刷新请求发送失败：无法连接服务器"); }));
  }

  void NoCompanyOpensAnEmptyTree() {
    TConsoleUiFixture f("ui_empty",
                        {"INSERT INTO manager_user (logname, password, companyid) VALUES ('admin', UPPER(MD5('secret')), 0);"});
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain());
    // With an empty company list there is nothing to ask departments or users for, so the load
    // goes straight on to GetID.
    QCOMPARE(f.SentCommands(), (std::vector<std::string>{"LogIn", "GetEnterPriseInfo", "GetID"}));
    QCOMPARE(f.Main()->ts_userinfor->vstModel->rowCount(), 0);
  }

  void WrongPasswordAndEmptyFields() {
    TConsoleUiFixture f("ui_wrong", ThreeCompanies());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    TfrmMain main(nullptr);
    bool unlocked = false;
    // The script plays the user while the login dialog is up. A failing QVERIFY leaves just this
    // lambda, so the outcome goes into unlocked, which starts false and is checked after Start
    // returns.
    f.Runner.Script = [&](QDialog& d) {
      auto& form = static_cast<TfrmLogin&>(d);
      TConsoleUiFixture::Fill(form, "", "admin", "x", "127.0.0.1", f.Port());
      QVERIFY(f.Prompts.Shown("指定的单位账号不能为空！"));
      TConsoleUiFixture::Fill(form, "0", "admin", "wrong", "127.0.0.1", 0);
      QVERIFY(f.Prompts.Shown("指定服务器端口不能为空！"));
      // The form itself makes both refusals above: an empty company field and port 0 send no
      // request.
      QVERIFY(f.Sent.empty());
      TConsoleUiFixture::Fill(form, "0", "admin", "wrong", "127.0.0.1", f.Port());
      // Locked while the answer is due; the refusal must unlock the form so that another try is
      // possible.
      QVERIFY(form.Locked());
      QVERIFY(WaitEvents([&] { return f.Prompts.Shown(kWrong); }));
      QCOMPARE(f.Prompts.Messages.back().Title, std::string("登录提示"));
      unlocked = !form.Locked() && form.btn_login->isEnabled() && !form.pb->isVisible();
      form.btn_close->click();
    };
    QVERIFY(!main.Start());
    QVERIFY(unlocked);
    QVERIFY(!LoginSucceeded);
  }

  void ServerDownAndSilentServer_data() {
    // Down: nothing listens on the port, so the connection fails. Silent: the connection stands
    // but no answer comes, so a time limit has to end it. Both must lead to the same message.
    QTest::addColumn<bool>("silent");
    QTest::newRow("down") << false;
    QTest::newRow("silent") << true;
  }
  void ServerDownAndSilentServer() {
    QFETCH(bool, silent);
    TConsoleUiFixture f(silent ? "ui_silent" : "ui_down", ThreeCompanies(), 3000);
    QVERIFY2(f.Ready(), f.SetUpFailure());
    TSilentListener listener;
    const int port = silent ? listener.Port() : FreeTcpPort();
    TfrmMain main(nullptr);
    bool unlocked = false;
    f.Runner.Script = [&](QDialog& d) {
      auto& form = static_cast<TfrmLogin&>(d);
      TConsoleUiFixture::Fill(form, "0", "admin", "secret", "127.0.0.1", port);
      QVERIFY(WaitEvents([&] { return f.Prompts.Shown(kNoAnswer); }, 30000));
      QCOMPARE(f.Prompts.Messages.back().Title, std::string("登录提示"));
      unlocked = !form.Locked() && form.btn_login->isEnabled();
      form.btn_close->click();
    };
    QVERIFY(!main.Start());
    QVERIFY(unlocked);
    QCOMPARE(f.Prompts.Messages.size(), size_t(1));
  }

  void CancelInTheMiddleOfTheLoad() {
    TConsoleUiFixture f("ui_cancel", ThreeCompanies());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    TfrmMain main(nullptr);
    bool lockedWhileLoading = false;
    f.Runner.Script = [&](QDialog& d) {
      auto& form = static_cast<TfrmLogin&>(d);
      TConsoleUiFixture::Fill(form, "0", "admin", "secret", "127.0.0.1", f.Port());
      QVERIFY(WaitEvents([&] {
        // Waiting for the first department request puts the cancel after the accepted login and
        // into the load. The result is held in c because begin and end must belong to one vector.
        auto c = f.SentCommands();
        return std::find(c.begin(), c.end(), "GetDepartmentInfoStream") != c.end();
      }));
      // During the load the form is locked but Close stays usable, or the user would have no way
      // out of a slow load.
      lockedWhileLoading = form.Locked() && !form.btn_login->isEnabled() && form.btn_close->isEnabled();
      form.btn_close->click();
    };
    QVERIFY(!main.Start());
    QVERIFY(lockedWhileLoading);
    QVERIFY(!LoginSucceeded);
  }

  void SettingsFile() {
    TConsoleUiFixture f("ui_settings", ThreeCompanies());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    TOrgModel model;
    {
      // Without a settings file the form shows its defaults, and building it must not create the
      // file. Each form lives in its own block, so the next one reads what this one left on disk.
      TfrmLogin fresh(model, nullptr, nullptr);
      QCOMPARE(fresh.cmb_Ip->currentText(), QString("127.0.0.1"));
      QCOMPARE(fresh.edtPort->text(), QString("211"));
      QVERIFY(fresh.edt_eid->text().isEmpty() && fresh.edt_username->text().isEmpty());
      QVERIFY(!fresh.chk_save->isChecked());
      QVERIFY(!QFile::exists(QString::fromStdString(ConsoleFolder().ZvServerIni())));
    }
    // Ticked: the password is stored protected and shown again.
    QVERIFY(f.StartMain("0", "admin", "secret"));
    QCOMPARE(IniValue("saveps"), std::string("0"));  // the form came up unticked
    {
      TfrmLogin form(model, nullptr, nullptr);
      // The password must be in the field before the tick, since the tick saves what stands there.
      form.edt_ps->setText("secret");
      form.chk_save->click();  // ticking saves at once
    }
    const std::string sealed = IniValue("password");
    // It must differ from the plain Base64 of the password, which is the legacy form, and
    // unprotecting must give the password back.
    QVERIFY(sealed != Base64Encode("secret") && !sealed.empty());
    QCOMPARE(UnprotectPassword(sealed).Text, std::string("secret"));
    QCOMPARE(IniValue("ip"), std::string("127.0.0.1"));
    QCOMPARE(IniValue("eid"), std::string("0"));
    {
      TfrmLogin form(model, nullptr, nullptr);
      QVERIFY(form.chk_save->isChecked());
      QCOMPARE(form.edt_ps->text(), QString("secret"));
      QCOMPARE(form.edt_eid->text(), QString("0"));
      QCOMPARE(form.edt_username->text(), QString("admin"));
      form.chk_save->click();  // unticked: a protected value stays, unshown next time
    }
    QCOMPARE(IniValue("password"), sealed);
    {
      TfrmLogin form(model, nullptr, nullptr);
      QVERIFY(form.edt_ps->text().isEmpty());
    }
    // Legacy plain Base64 is read, rewritten protected by the next accepted login while
    // ticked, and removed when the box is unticked.
    IniStore::Update(ConsoleFolder().ZvServerIni(), [](TIniFile& ini) {
      ini.Write("login", "saveps", "1");
      ini.Write("login", "password", Base64Encode("secret"));
    });
    f.Sent.clear();
    QVERIFY(f.StartMain("0", "admin", "secret"));
    QVERIFY(!UnprotectPassword(IniValue("password")).Legacy);
    QCOMPARE(UnprotectPassword(IniValue("password")).Text, std::string("secret"));
    // saveps is still 1, so the form shows the legacy password and the click unticks the box. A
    // legacy value is then deleted, where the protected one above was kept.
    IniStore::Update(ConsoleFolder().ZvServerIni(),
                     [](TIniFile& ini) { ini.Write("login", "password", Base64Encode("secret")); });
    {
      TfrmLogin form(model, nullptr, nullptr);
      QCOMPARE(form.edt_ps->text(), QString("secret"));
      form.chk_save->click();
    }
    QCOMPARE(IniValue("password"), std::string("<none>"));
    QFile key(QString::fromStdString(RememberKeyFile()));
    // No read or write right for group and others: the masked bits must all be off.
    QCOMPARE(key.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
    // The address typed once is in iplist once.
    QCOMPARE(LoadServerList(ConsoleFolder()), std::vector<std::string>{"127.0.0.1"});
  }

  void ReLoginAfterServerRestart() {
    TConsoleUiFixture f("ui_relogin", ThreeCompanies());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain());
    TfrmMain& m = *f.Main();
    TOrgPage& page = *m.ts_userinfor;
    // The restarted server doesn't know the old token any more, so the next request with it is
    // refused.
    QVERIFY2(f.RestartServer(), f.Server().Log().c_str());
    bool fixedFields = false;
    f.Runner.Script = [&](QDialog& d) {
      auto& form = static_cast<TfrmLogin&>(d);
      // A re-login is for the same account, so company and user are filled in and read-only, and
      // the password has to be typed.
      fixedFields = form.edt_eid->isReadOnly() && form.edt_eid->text() == "0" && form.edt_username->text() == "admin" &&
                    form.edt_username->isReadOnly() && form.edt_ps->text().isEmpty();
      form.edt_ps->setText("wrong");
      form.btn_login->click();
      QVERIFY(WaitEvents([&] { return f.Prompts.Shown(kWrong); }));
      form.edt_ps->setText("secret");
      form.btn_login->click();
      // After the accepted login the dialog closes by itself, so the script waits for that instead
      // of clicking Close.
      WaitEvents([&] { return !form.isVisible(); });
    };
    const size_t before = f.Sent.size();
    page.vstClick(page.vstModel->GetNodeByKey("1_15"));
    // Two dialog runs: the login at the start and this one; the wrong password was retried within
    // the same dialog.
    QVERIFY(WaitEvents([&] { return f.Runner.Runs == 2 && m.ReLogins() == 1 && LoginSucceeded; }));
    QVERIFY(fixedFields);
    QCOMPARE(std::count_if(f.Prompts.Messages.begin(), f.Prompts.Messages.end(),
                           [](const auto& p) { return p.Text == "登录已失效，请重新登录！"; }),
             1);
    // Nothing was resent, and no load followed the login; the model stayed.
    const std::vector<std::string> all = f.SentCommands();
    const std::vector<std::string> after(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    // The two LogIn requests are the wrong and the right password.
    QCOMPARE(after, (std::vector<std::string>{"GetEmployeeInfoStream", "LogIn", "LogIn"}));
    QCOMPARE(m.Model().CompanyList.size(), size_t(3));
    // The next action works: the department is asked for again (no answer came for it).
    page.vstClick(page.vstModel->GetNodeByKey("1_15"));
    QVERIFY(WaitEvents([&] { return page.lv_empModel->rowCount() == 2; }));
    QCOMPARE(m.ReLogins(), 1);
  }

  void CompanyRuleRefusalShowsNoLogin() {
    TConsoleUiFixture f("ui_rule", ThreeCompanies());
    QVERIFY2(f.Ready(), f.SetUpFailure());
    QVERIFY(f.StartMain("1", "boss", "secret"));
    TfrmMain& m = *f.Main();
    QCOMPARE(Captions(*m.ts_userinfor->vstModel), QString("甲[1](研发部(测试组))"));
    // The tree shows just the user's own company, so the foreign department can't be clicked; the
    // globals are set and the load is called by hand.
    CurrCompanyID = 11;
    CurrDeptID = "5";
    m.ts_userinfor->LoadDeptUsers(11, "5");
    // The refusal counts as an answer: the department is marked loaded, with no rows, so it
    // doesn't stay waiting.
    QVERIFY(WaitEvents([&] { return m.Model().DeptLoad("11_5") == TDeptLoad::Loaded; }));
    // An unwanted re-login can't be waited for, so events run for 200 ms to give it time to show.
    QTest::qWait(200);
    QCOMPARE(m.ReLogins(), 0);
    QCOMPARE(f.Runner.Runs, 1);
    QCOMPARE(m.ts_userinfor->lv_empModel->rowCount(), 0);
  }
};

QTEST_MAIN(LoginRoadTest)
#include "LoginRoadTest.moc"
