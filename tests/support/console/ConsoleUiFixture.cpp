/*
 * Runs the console's windows in a test against a manager server with its own database, keys and
 * folder. SetUp prepares the database and the server first, then the console's process-wide
 * settings, then the network runtime and the objects the main window needs; the destructor takes
 * them down in roughly the reverse order. StartMain logs in by filling the login form from a
 * script that the dialog runner calls. The free functions drive the organisation page and let Qt
 * events run until the expected state is there.
 */
#include "ConsoleUiFixture.h"

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "FreePort.h"
#include "Sockets.h"
#include "TestDb.h"
#include "TestKeys.h"
#include "WaitFor.h"
#include "base/Digest.h"
#include "base/FileUtils.h"
#include "console/net/IMHttpTask.h"
#include "console/net/NetWorkStartup.h"
#include "console/ui/core/ConsoleFolder.h"
#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/ConsoleKeys.h"
#include "console/ui/core/EmpListModel.h"
#include "console/ui/core/GlobalIdModule.h"
#include "console/ui/core/OrgTreeModel.h"
#include "console/ui/core/RequestQueue.h"
#include "console/ui/pages/LoginForm.h"
#include "console/ui/pages/MainWindow.h"
#include "console/ui/pages/OrgPage.h"
#include "console/ui/pages/UserInfoPage.h"

namespace corlane {

// Events are handled between the checks, so Pred may depend on what slots do on this thread. The 5
// ms timer supplies an event when nothing else happens, which gets Pred checked again without
// outside activity.
bool WaitEvents(const std::function<bool()>& Pred, int Ms) {
  QElapsedTimer t;
  t.start();
  QTimer wake;
  wake.start(5);
  while (!Pred()) {
    if (t.elapsed() >= Ms) return Pred();
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  }
  return true;
}

// QVERIFY returns only from this helper when it fails, so the calling test records the failure but
// runs on. Rows must be the exact count the department shows.
void ShowDept(TOrgPage& Page, const std::string& Key, int Rows) {
  const QModelIndex i = Page.vstModel->GetNodeByKey(Key);
  Page.vst->setCurrentIndex(i);
  Page.vstClick(i);
  QVERIFY(WaitEvents([&] { return Page.lv_empModel->rowCount() == Rows; }));
}

void SelectRows(TOrgPage& Page, const std::vector<int32_t>& Users) {
  // The loop below adds rows to the selection, so the old one has to go first; users not in the
  // list are passed over.
  Page.lv_emp->clearSelection();
  for (int r = 0; r < Page.lv_empModel->rowCount(); ++r)
    if (std::count(Users.begin(), Users.end(), Page.lv_empModel->Employee(r)->userid))
      Page.lv_emp->selectionModel()->select(Page.lv_empModel->index(r, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void ShowUser(TOrgPage& Page, const std::string& Key, int32_t UserId) {
  Page.vstClick(Page.vstModel->GetNodeByKey(Key));
  QVERIFY(WaitEvents([&] { return Page.lv_empModel->rowCount() > 0; }));
  for (int r = 0; r < Page.lv_empModel->rowCount(); ++r)
    if (Page.lv_empModel->Employee(r)->userid == UserId)
      Page.lv_emp->selectionModel()->setCurrentIndex(Page.lv_empModel->index(r, 0),
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  QVERIFY(WaitEvents([&] { return CurrUserID == UserId && Page.ts_user->tv_dept2->count() > 0; }));
}

bool TTestPrompter::Shown(const std::string& Text) const {
  for (const TMessage& m : Messages)
    if (m.Text == Text) return true;
  return false;
}

// Takes the place of a modal exec: the dialog is shown without blocking, the script acts on it,
// and Run then returns its result. Without a script a dialog that is showing is rejected at once.
int TTestRunner::Run(QDialog& Dialog) {
  ++Runs;
  Dialog.setModal(false);
  Dialog.show();
  if (Script) {
    // The copy keeps the running function alive when the script itself sets or clears Script.
    auto script = Script;
    script(Dialog);
  }
  if (Dialog.isVisible()) Dialog.reject();
  return Dialog.result();
}

// Departments 8, 7 and 5 nest three deep in company 11, 16 lies under 15 in company 1, and user
// 101 belongs to both of these companies.
TOrgSeed ThreeCompanies() {
  return {
      "INSERT INTO company (companyid, caption) VALUES (1, '甲'), (2, '乙'), (11, '丙');"
      "UPDATE global_value SET KeyValue = 1000 WHERE typeid IN (1, 3, 4);"
      "INSERT INTO dept (deptid, superid, companyid, caption, sortnum) VALUES "
      "('15', '0', 1, '研发部', 1), ('16', '15', 1, '测试组', 1), "
      "('21', '0', 2, '销售部', 1), "
      "('8', '0', 11, '总部', 1), ('7', '8', 11, '财务部', 1), ('5', '7', 11, '出纳组', 1);"
      "INSERT INTO employee (userid, username, password, realname, mobile) VALUES "
      "(101, 'zhang', '', '张三', '13800000001'), (102, 'li', '', '李四', '13800000002'),"
      "(103, 'wang', '', '王五', ''), (104, 'zhao', '', '赵六', ''), (105, 'qian', '', '钱七', '');"
      "INSERT INTO deptemp (userid, deptid, companyid, sortnum) VALUES "
      "(101, '15', 1, 0), (102, '15', 1, 2), (103, '16', 1, 0), (104, '21', 2, 0), (105, '5', 11, 0), (101, '5', 11, 1);"
      "INSERT INTO manager_user (logname, password, companyid) VALUES ('admin', '" +
      MD5String("secret") + "', 0), ('boss', '" + MD5String("secret") + "', 1);"};
}

TConsoleUiFixture::TConsoleUiFixture(const std::string& Name, const TOrgSeed& Seed, int RequestTimeOut, const std::string& Config)
    : FDb(Name) {
  try {
    // A throw out of the constructor would skip the destructor, and with it the reset of the
    // process-wide settings. Keeping the text in FSetUpFailure lets the destructor undo whatever
    // SetUp got done.
    SetUp(Seed, RequestTimeOut, Config);
  } catch (const std::exception& e) {
    FSetUpFailure = std::string("the fixture's set-up failed: ") + e.what();
  }
}

void TConsoleUiFixture::SetUp(const TOrgSeed& Seed, int RequestTimeOut, const std::string& Config) {
  FKeys = InstallTestKeys(FKeysDir.path());
  CreateTestDatabase(FDb);
  RunTestSql(FDb, Seed.Sql);
  FServer = std::make_unique<TServerProgram>(ORV_MANAGER_SERVER, ORV_TESSALOY_LIBRARY, FKeys);
  FServer->CopyIn(ORV_TEST_MAIL_PLUGIN, "winmail_plugin.so");
  WriteTestDbIni(FServer->File("db.ini"), FDb);
  FPort = FreeTcpPort();
  FServer->WriteFile("config.ini", "[DataBaseMainServer]\nip=127.0.0.1\nport=" + std::to_string(FPort) + "\n" + Config);
  FServer->Start("manager");
  if (!FServer->WaitStarted()) throw std::runtime_error("server manager did not start:\n" + FServer->Log());

  // The console's folder: its keys.ini (the server's), zvserver.ini, its own per-user folder.
  std::filesystem::copy_file(FKeys, FFolder.file("keys.ini"));
  std::filesystem::permissions(FFolder.file("keys.ini"),
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  SetConsoleFolder(FFolder.path());
  // FXdgSet records that the variable was changed, since SetUp can fail before this step and the
  // destructor must then leave it alone.
  if (const char* x = std::getenv("XDG_CONFIG_HOME")) FOldXdg = x;
  FXdgSet = true;
  ::setenv("XDG_CONFIG_HOME", FFolder.file("config").c_str(), 1);
  std::string error;
  auto keys = TConsoleKeys::Load(FFolder.file("keys.ini"), error);
  if (!keys) throw std::runtime_error(error);
  SetConsoleKeys(*keys);
  ResetConsoleGlobals();
  SetConsolePrompter(&Prompts);
  SetConsoleDialogRunner(&Runner);
  SetRequestObserver([this](TIMPacket* p) { Sent.push_back(TRef<TIMPacket>::Share(p)); });

  TConsoleNetSettings s;
  s.WorkerCount = 4;
  s.RequestTimeOut = RequestTimeOut;
  FRuntime = std::make_unique<TConsoleNetRuntime>(s, false);
  FGetID = std::make_unique<TDataModule_GetID>();
}

TConsoleUiFixture::~TConsoleUiFixture() {
  // The window goes first, as it was given FGetID's pointer. The observer captures this and fills
  // Sent, so it is removed before Sent is cleared.
  FMain.reset();
  FGetID.reset();
  SetRequestObserver(nullptr);
  Sent.clear();
  FRuntime.reset();
  SetConsoleDialogRunner(nullptr);
  SetConsolePrompter(nullptr);
  if (FXdgSet && FOldXdg.empty())
    ::unsetenv("XDG_CONFIG_HOME");
  else if (FXdgSet)
    ::setenv("XDG_CONFIG_HOME", FOldXdg.c_str(), 1);
  // FServer is null when SetUp failed before creating it.
  if (FServer) FServer->Stop();
  ServerHost.clear();
  ServerPort = 0;
}

bool TConsoleUiFixture::RestartServer() {
  FServer->Stop();
  FServer->Start("manager");
  // The log holds the first start's line already: wait until the port answers.
  const bool up = WaitFor(
      [&] {
        const int fd = ConnectTcp(FPort);
        if (fd < 0) return false;
        ::close(fd);
        return true;
      },
      30000, 20);
  // An open port alone could belong to another process, so the server program must be running too.
  return up && FServer->Running();
}

void TConsoleUiFixture::StopServer() { FServer->Stop(); }

std::string TConsoleUiFixture::Query(const std::string& Sql) const { return QueryTestSql(FDb, Sql); }

std::string TConsoleUiFixture::MailCalls() const { return LoadTextFileUtf8(FServer->File("mail_calls.txt")); }

void TConsoleUiFixture::Fill(TfrmLogin& Form, const std::string& Eid, const std::string& User, const std::string& Password,
                             const std::string& Host, int Port) {
  Form.edt_eid->setText(QString::fromStdString(Eid));
  Form.edt_username->setText(QString::fromStdString(User));
  Form.edt_ps->setText(QString::fromStdString(Password));
  Form.cmb_Ip->setEditText(QString::fromStdString(Host));
  Form.edtPort->setText(QString::number(Port));
  // The click is all Fill does about the login; StartMain then waits for the form to disappear.
  Form.btn_login->click();
}

bool TConsoleUiFixture::StartMain(const std::string& Eid, const std::string& User, const std::string& Password) {
  FMain = std::make_unique<TfrmMain>(FGetID.get());
  // The script captures the arguments by reference, so it is cleared again right after Start,
  // before they can go out of scope. A form still open after 60 seconds is rejected by
  // TTestRunner::Run.
  Runner.Script = [&](QDialog& d) {
    auto& form = static_cast<TfrmLogin&>(d);
    Fill(form, Eid, User, Password, "127.0.0.1", FPort);
    WaitEvents([&] { return !form.isVisible(); }, 60000);
  };
  const bool ok = FMain->Start();
  Runner.Script = nullptr;
  return ok && WaitEvents([&] { return FGetID->Answers() > 0; });
}

std::vector<std::string> TConsoleUiFixture::SentCommands() const {
  std::vector<std::string> out;
  for (const auto& p : Sent) out.push_back(p->Cmd());
  return out;
}

}  // namespace corlane
