#pragma once
// The console pages' test kit: a prompter and a dialog runner that tests answer, `server
// manager` in a folder of its own on the private MariaDB, a console folder of its own (keys,
// zvserver.ini, XDG_CONFIG_HOME), the network runtime, and a logged-in main window.
#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ServerProgram.h"
#include "TempDir.h"
#include "console/net/IMPacket.h"
#include "console/ui/core/Prompter.h"
#include "console/ui/pages/DialogRunner.h"
#include "sys/RefCounted.h"

namespace corlane {

class TConsoleNetRuntime;
class TDataModule_GetID;
class TfrmLogin;
class TfrmMain;
class TOrgPage;

/// Runs the main thread's events until Pred holds or Ms passed; Pred's last value.
bool WaitEvents(const std::function<bool()>& Pred, int Ms = 20000);

/// Makes department Key current on the organisation page, clicks it and waits for Rows rows.
void ShowDept(TOrgPage& Page, const std::string& Key, int Rows);
/// Selects exactly the rows of Users in the page's user list.
void SelectRows(TOrgPage& Page, const std::vector<int32_t>& Users);
/// Shows department Key and selects UserId's row; waits until its departments are shown.
void ShowUser(TOrgPage& Page, const std::string& Key, int32_t UserId);

/// Records every message box; Confirm answers ConfirmAnswer.
class TTestPrompter : public Prompter {
 public:
  struct TMessage {
    std::string Title, Text;
  };
  void Information(const std::string& Title, const std::string& Text) override { Messages.push_back({Title, Text}); }
  bool Confirm(const std::string& Title, const std::string& Text) override {
    Messages.push_back({Title, Text});
    return ConfirmAnswer;
  }
  /// Whether a message with Text was shown.
  bool Shown(const std::string& Text) const;
  std::vector<TMessage> Messages;
  bool ConfirmAnswer = true;
};

/// Shows each modal dialog and hands it to Script, which drives it (running events) until it
/// closes; without a script the dialog is rejected.
class TTestRunner : public DialogRunner {
 public:
  int Run(QDialog& Dialog) override;
  std::function<void(QDialog&)> Script;
  int Runs = 0;
};

/// An organisation to load: SQL run on the test database before the server starts.
struct TOrgSeed {
  std::string Sql;
};
/// Three companies: 1 "甲" (15, 16 under 15), 2 "乙" (21), 11 "丙" whose departments arrive child
/// before parent (8 top, 7 under 8, 5 under 7); users in each; manager "admin"/"secret" of
/// company 0 and "boss"/"secret" of company 1.
TOrgSeed ThreeCompanies();

class TConsoleUiFixture {
 public:
  /// A database of its own (Name), the seed, `server manager`, the console's folder and
  /// runtime (RequestTimeOut Ms). What could not be made is told by Ready; a test begins with
  /// QVERIFY2(f.Ready(), f.SetUpFailure()).
  TConsoleUiFixture(const std::string& Name, const TOrgSeed& Seed, int RequestTimeOut = 30000);
  ~TConsoleUiFixture();

  /// Whether the database, the server and the console's runtime were all made.
  bool Ready() const { return FSetUpFailure.empty(); }
  /// What went wrong in the set-up ("" when Ready).
  const char* SetUpFailure() const { return FSetUpFailure.c_str(); }

  int Port() const { return FPort; }
  const std::string& Folder() const { return FFolder.path(); }
  TServerProgram& Server() { return *FServer; }
  /// Stops `server manager` and starts it again on the same port (its sessions are gone);
  /// false when it did not answer again.
  bool RestartServer();
  /// Stops it for good.
  void StopServer();
  /// The rows of sql on the fixture's database (QueryTestSql).
  std::string Query(const std::string& Sql) const;
  /// What the test mail plugin beside the server was asked so far.
  std::string MailCalls() const;

  /// Fills the login form and clicks "登录(&O)".
  static void Fill(TfrmLogin& Form, const std::string& Eid, const std::string& User, const std::string& Password,
                   const std::string& Host, int Port);

  /// A main window whose start logs in as User of Eid; false when the login failed.
  bool StartMain(const std::string& Eid = "0", const std::string& User = "admin", const std::string& Password = "secret");
  TfrmMain* Main() { return FMain.get(); }

  TTestPrompter Prompts;
  TTestRunner Runner;
  /// Every request sent, as sent.
  std::vector<TRef<TIMPacket>> Sent;
  /// The commands of Sent.
  std::vector<std::string> SentCommands() const;

 private:
  void SetUp(const TOrgSeed& Seed, int RequestTimeOut);
  std::string FSetUpFailure;
  std::string FDb;
  TempDir FKeysDir;
  std::string FKeys;
  TempDir FFolder;
  std::unique_ptr<TServerProgram> FServer;
  int FPort = 0;
  std::string FOldXdg;
  bool FXdgSet = false;
  std::unique_ptr<TConsoleNetRuntime> FRuntime;
  std::unique_ptr<TDataModule_GetID> FGetID;
  std::unique_ptr<TfrmMain> FMain;
};

}  // namespace corlane
