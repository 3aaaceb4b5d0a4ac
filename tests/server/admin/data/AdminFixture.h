/*
 * Gives each test a running command server and helpers that talk to it as a client would. A
 * request goes through Call, which builds a packet and hands it to the server's Dispatch; the
 * server is built on the centre, and the centre on the connection pool. SetUp logs in two
 * managers, one for company 0 and one for company 2, and Root, AddDept and AddUser act with the
 * first one's token. Sql and Count bypass the command table and reach the database directly, so a
 * test can compare an answer with the rows behind it.
 */
#pragma once
// A facade and command table on a fresh database of the private MariaDB, in a folder of
// its own (keys.ini, config.ini, the log, data/ and the test mail plugin).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "LogText.h"
#include "TempDir.h"
#include "TestDb.h"
#include "TestKeys.h"
#include "base/Digest.h"
#include "base/FileUtils.h"
#include "base/KeyStore.h"
#include "base/StringCipher.h"
#include "base/TextUtils.h"
#include "centre/DbProvideCeneterServer.h"
#include "log/SysLog.h"
#include "packet/IMHeads.h"
#include "server/DataManagerServer.h"
#include "sys/SharedMemory.h"

class AdminFixture : public ::testing::Test {
 protected:
  static constexpr const char* kDb = "admin_cmd";

  void SetUp() override {
    InstallTestKeys(dir.path());
    std::filesystem::copy_file(ORV_TEST_MAIL_PLUGIN, dir.file("winmail_plugin.so"));
    CreateTestDatabase(kDb);
    pool = std::make_unique<TConnectionPool>(TDbIniOptions::Server(WriteTestDbIni(dir.file("db.ini"), kDb)));
    centre = std::make_unique<TDbProvideCeneterServer>(*pool, dir.path() + "/");
    server = std::make_unique<TDataManagerServer>(*centre);
    // Counters 1 and 3 start at 100, so the first id drawn from either is 101. Passwords are
    // stored as the MD5 text of the clear password, the same text that LogIn enciphers and sends.
    Sql("INSERT INTO company (companyid, caption) VALUES (1, 'A'), (2, 'B');"
        "UPDATE global_value SET KeyValue = 100 WHERE typeid IN (1, 3);"
        "INSERT INTO manager_user (logname, password, companyid) VALUES ('admin', '" +
        MD5String("secret") + "', 0), ('boss', '" + MD5String("bpw") + "', 2);");
    rootToken = LogIn("admin", "secret", 0);
    bToken = LogIn("boss", "bpw", 2);
    // A fatal check in SetUp makes gtest skip the test body, so no test runs with an empty token.
    ASSERT_FALSE(rootToken.empty());
    ASSERT_FALSE(bToken.empty());
  }
  void TearDown() override {
    // Torn down in the reverse of the order in SetUp, because the server was built on the centre
    // and the centre on the pool.
    server.reset();
    centre.reset();
    pool.reset();
  }

  void Sql(const std::string& sql) { RunTestSql(kDb, sql); }
  int64_t Count(const std::string& sql) {
    TDbQuery q = centre->QryPool().Pop();
    return q.Open(sql).Int(0, 0);
  }

  /// One request through the command table; Token "" sends none.
  TRef<TIMPacket> Call(const std::string& cmd, TJson heads, const std::string& token) {
    TRef<TIMPacket> p = TRef<TIMPacket>::Adopt(new TIMPacket(true));
    p->SetCmd(cmd);
    // Set after the caller's heads are in place, so it replaces a "Token" they already carry.
    if (!token.empty()) heads["Token"] = token;
    p->SetHeads(std::move(heads));
    return server->Dispatch(p.get());
  }
  TRef<TIMPacket> Root(const std::string& cmd, TJson heads = TJson::object()) { return Call(cmd, std::move(heads), rootToken); }
  static std::string Result(const TRef<TIMPacket>& p) { return p ? JsonText(p->Heads(), "result") : "<none>"; }
  // -999 means no answer or no such head, which keeps both apart from the 200 and -1 that tests
  // expect.
  static int ResponseNo(const TRef<TIMPacket>& p) { return p ? JsonInt(p->Heads(), "ResponseNo", -999) : -999; }
  /// An S answer's content, inflated when zipped.
  static std::string Content(const TRef<TIMPacket>& p) {
    if (!p || !p->HasContent()) return {};
    TRef<TIMPacket> copy = TRef<TIMPacket>::Share(p.get());
    std::string bytes = copy->Content()->ToString();
    if (JsonText(p->Heads(), "Content-Encoding") == "ZIP") {
      // Inflates in a scratch packet, so the answer keeps its zipped bytes and can be read again.
      TIMPacket* t = new TIMPacket(true);
      t->Heads()["Content-Encoding"] = "ZIP";
      t->Content()->Write(bytes);
      EXPECT_TRUE(t->CompressCheckWhenRead(64 << 20));
      bytes = t->Content()->ToString();
      t->Release();
    }
    return bytes;
  }

  std::string LogIn(const std::string& user, const std::string& pw, int company) {
    auto a = Call("LogIn",
                  {{"UserName", user},
                   {"CompanyID", company},
                   {"PassWord", EncryptString(MD5String(pw), KeyStore().Require(Keys::ConsoleLoginKeyText))}},
                  "");
    // A refused login gives an empty string, which Call would then send as no token at all.
    return ResponseNo(a) == 200 ? JsonText(a->Heads(), "Token") : std::string();
  }
  /// A department of company eid under parent ("": at the top); its id.
  std::string AddDept(int eid, const std::string& name, const std::string& parent = "") {
    auto a = Root("DepartmentAdd", {{"eid", std::to_string(eid)}, {"name", name}, {"superdept", parent}});
    // When the command fails this is the server's error text and not an id, so a test that must be
    // sure checks it with IsDecimalText.
    return Result(a);
  }
  std::string AddUser(int eid, const std::string& user, const std::string& depts, const std::string& ps = "") {
    // depts is a comma-separated list of department ids. The real name is "R" plus the user name,
    // which tests rely on when they look for "Ralice" or "Rboth".
    return Result(Root("EmployeeAdd", {{"eid", std::to_string(eid)},
                                       {"username", user},
                                       {"realname", "R" + user},
                                       {"password", MD5String("pw")},
                                       {"ps", ps},
                                       {"dept", depts}}));
  }
  std::string LogText() { return ProcessLogText(); }
  std::string MailCalls() { return LoadTextFileUtf8(dir.file("mail_calls.txt")); }

  // Declared before the pool, centre and server, so it is destroyed after them and the folder
  // outlives whatever still uses it.
  TempDir dir;
  std::unique_ptr<TConnectionPool> pool;
  std::unique_ptr<TDbProvideCeneterServer> centre;
  std::unique_ptr<TDataManagerServer> server;
  std::string rootToken, bToken;
};
