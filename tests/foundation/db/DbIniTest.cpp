/*
 * Checks how db.ini becomes connection settings and how pools use them. ReadDbIni creates an
 * absent file with defaults but leaves an existing one untouched, and deciphers the password when
 * told to. The Server and Library options differ in their default host and in whether the DB_HOST
 * environment variable counts. Pools read the settings again for each new connection, so the tests
 * edit the file or the environment between calls and watch the next connection.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "DbTestFixture.h"
#include "base/KeyStore.h"
#include "base/StringCipher.h"
#include "config/IniFile.h"

namespace {

using DbIniTest = DbTest;

// Replaces the whole file; the stream closes on return, so a following read sees the full text.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::trunc);
  f << text;
}

TEST_F(DbIniTest, MissingFileIsWrittenWithTheDefaultsOfEachDeliverable) {
  struct Case {
    const char* name;
    TDbIniOptions options;
    const char* dbHost;  // nullptr: unset
    const char* wantHost;
  };
  // The cases share this path, and the loop removes the file first so that each one starts without
  // it.
  const std::string file = FDir.file("new.ini");
  const Case cases[] = {
      {"server, no DB_HOST", TDbIniOptions::Server(file), nullptr, "127.0.0.1"},
      {"server, DB_HOST", TDbIniOptions::Server(file), "dbhost.example", "dbhost.example"},
      {"server, empty DB_HOST", TDbIniOptions::Server(file), "", "127.0.0.1"},
      {"library ignores DB_HOST", TDbIniOptions::Library(file), "dbhost.example", "db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file);
    // The environment belongs to the whole process, so each case sets or clears DB_HOST explicitly
    // instead of inheriting it from the case before.
    if (c.dbHost)
      ::setenv("DB_HOST", c.dbHost, 1);
    else
      ::unsetenv("DB_HOST");
    TConnInfoRecord info;
    ASSERT_TRUE(ReadDbIni(c.options, info));
    EXPECT_EQ(info.HostName, c.wantHost);
    EXPECT_EQ(info.Port, 3306);
    EXPECT_EQ(info.UserName, "root");
    EXPECT_EQ(info.DBName, "orv");
    EXPECT_EQ(info.MyDataBase, "MYSQL");
    EXPECT_EQ(info.Password, KeyStore().Require(Keys::DbDefaultPassword));
    EXPECT_EQ(info.ConnectTimeout, 5u);
    EXPECT_EQ(info.ReadTimeout, 60u);

    TIniFile written = IniStore::Load(file);
    // The host that was used is also the one written, even when it came from DB_HOST. The
    // lower-case names still match, as ini lookups ignore case.
    EXPECT_EQ(written.Read("database", "host").value_or("?"), c.wantHost);
    EXPECT_EQ(written.Read("Database", "Port").value_or("?"), "3306");
    EXPECT_EQ(written.Read("Database", "PWDecrypt").value_or("?"), "0");
    EXPECT_EQ(written.Read("Database", "Password").value_or("?"), KeyStore().Require(Keys::DbDefaultPassword));
    // The file holds a password, so other users must not be able to read it.
    auto perms = std::filesystem::status(file).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::others_read, std::filesystem::perms::none);
  }
}

TEST_F(DbIniTest, ExistingFileIsReadAsItStandsAndNeverRewritten) {
  const std::string key = KeyStore().Require(Keys::DbIniKeyText);
  struct Case {
    const char* pwDecrypt;
    std::string stored;
    std::string want;
  };
  // 0 takes the stored text as it is and 1 deciphers it with the DbIniKeyText key. Other values
  // give an empty password, yet the read still succeeds.
  const Case cases[] = {
      {"0", "plain$pw", "plain$pw"},
      {"1", EncryptString("ciphered$pw", key), "ciphered$pw"},
      {"2", "plain$pw", ""},
      {"-1", "plain$pw", ""},
  };
  const std::string file = FDir.file("given.ini");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pwDecrypt);
    // The names use mixed case on purpose, and the user name is left out: it must come back as the
    // default "root" without being added to the file.
    const std::string text = std::string("[DATABASE]\nhost=dbserver\nPORT=3307\ndatabasetype=mysql\nPWDecrypt=") + c.pwDecrypt +
                             "\nPassword=" + c.stored + "\n";
    WriteFile(file, text);
    TConnInfoRecord info;
    ASSERT_TRUE(ReadDbIni(TDbIniOptions::Server(file), info));
    EXPECT_EQ(info.HostName, "dbserver");
    EXPECT_EQ(info.Port, 3307);
    EXPECT_EQ(info.UserName, "root");
    EXPECT_EQ(info.MyDataBase, "MYSQL");
    EXPECT_EQ(info.Password, c.want);
    std::ifstream in(file);
    std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The comparison is with the exact bytes, so even reordered keys or changed line ends would
    // fail.
    EXPECT_EQ(now, text);
  }
  // A ciphered password that does not decipher: no connection settings at all.
  WriteFile(file, "[Database]\nPWDecrypt=1\nPassword=ZZ\n");
  TConnInfoRecord info;
  EXPECT_FALSE(ReadDbIni(TDbIniOptions::Server(file), info));
  // Neither the stored text nor a partly deciphered password may be left in the result.
  EXPECT_EQ(info.Password, "");
}

TEST_F(DbIniTest, DbHostReplacesHostForTheServerPoolOnly) {
  // db.ini names a host where nothing listens; DB_HOST names the private server.
  const TTestDbServer& s = TestDbServer();
  const std::string file = FDir.file("other.ini");
  WriteFile(file, "[Database]\nHost=127.0.0.2\nPort=" + std::to_string(s.Port) + "\nDatabase=" + FDatabase +
                      "\nPWDecrypt=0\nPassword=" + s.Password + "\nConnectTimeout=2\n");
  ::setenv("DB_HOST", s.Host.c_str(), 1);
  // Both pools share one file that names the dead host, so only the handling of DB_HOST can make
  // their results differ.
  TConnectionPool server(TDbIniOptions::Server(file));
  TConnectionPool library(TDbIniOptions::Library(file));
  auto c = server.Pop();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Query("SELECT DATABASE()").Text(0, 0), FDatabase);
  EXPECT_EQ(library.Pop(), nullptr);

  // An edit of db.ini counts from the next new connection on.
  ::unsetenv("DB_HOST");
  // The same pool now fails because DB_HOST is looked up again for a new connection and the file's
  // Host counts once more. GetConnection is used since it does not take an idle connection.
  EXPECT_EQ(server.GetConnection(), nullptr);
  WriteTestDbIni(file, FDatabase);
  // The library pool was built before the edit and still picks up the new file.
  EXPECT_NE(library.GetConnection(), nullptr);
}

// FailoverHosts: further servers tried in turn when Host is down; the next connection starts
// at the server that served the last one.
TEST_F(DbIniTest, FailoverHostsAreTriedInTurn) {
  const TTestDbServer& s = TestDbServer();
  const std::string file = FDir.file("cluster.ini");
  WriteFile(file, "[Database]\nHost=127.0.0.2\nPort=" + std::to_string(s.Port) + "\nDatabase=" + FDatabase +
                      "\nPWDecrypt=0\nPassword=" + s.Password +
                      "\nConnectTimeout=2\nFailoverHosts=127.0.0.3, 127.0.0.1:" + std::to_string(s.Port) + "\n");
  TConnectionPool pool(TDbIniOptions::Server(file));
  auto c = pool.GetConnection();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Query("SELECT DATABASE()").Text(0, 0), FDatabase);
  auto again = pool.GetConnection();
  ASSERT_NE(again, nullptr);
  // Without failover hosts the dead Host is all there is.
  WriteFile(file,
            "[Database]\nHost=127.0.0.2\nPort=" + std::to_string(s.Port) + "\nPassword=" + s.Password + "\nConnectTimeout=2\n");
  // A fresh pool has no remembered server from earlier connections, so the result depends on the
  // rewritten file alone.
  EXPECT_EQ(TConnectionPool(TDbIniOptions::Server(file)).GetConnection(), nullptr);
}

TEST(DbHostList, ItemsWithAndWithoutPorts) {
  using TList = std::vector<std::pair<std::string, int>>;
  EXPECT_EQ(ParseHostList("", 3306), TList{});
  EXPECT_EQ(ParseHostList("a", 3306), (TList{{"a", 3306}}));
  // Blanks around items are trimmed, the empty item between the commas is skipped, and "b" takes
  // the default port 3306.
  EXPECT_EQ(ParseHostList(" a:3307 , b ,, 10.0.0.4:1", 3306), (TList{{"a", 3307}, {"b", 3306}, {"10.0.0.4", 1}}));
  // Items with a port that is no number, 0 or above 65535, or with no host name, are dropped
  // without affecting the others, which leaves only "d".
  EXPECT_EQ(ParseHostList("a:x,b:0,c:70000,:5,d", 3306), (TList{{"d", 3306}}));
}

}  // namespace
