/*
 * Checks TPubConfiger, which reads typed settings from an ini file and writes the default back
 * when a value is absent. The tests change settings through the class and then look at the file
 * through IniStore or as raw text, so both the answer and what was stored are covered. Further
 * tests cover encrypted values, writes from two processes, declared keys with bounds, and the log
 * entry left by a failed write.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "LogText.h"
#include "TempDir.h"
#include "TestKeys.h"
#include "base/FileUtils.h"
#include "config/ConfigKey.h"
#include "config/IniFile.h"
#include "config/PubConfiger.h"
#include "log/SysLog.h"

namespace {
// Gives each test its own folder, keys file and configuration object.
class PubConfigerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallTestKeys(dir.path());
    // The folder "sub" does not exist yet, so the first write has to create it along with the
    // file.
    cfg.SetConfigFile(dir.file("sub/config.ini"));
  }
  std::string Text() { return LoadTextFileUtf8(cfg.ConfigFile()); }
  TempDir dir;
  TPubConfiger cfg;
};
}  // namespace

TEST_F(PubConfigerTest, FreshFileFillsItself) {
  EXPECT_EQ(cfg.GetInteger("router", "Port", 9000), 9000);
  // The read above stored its default, and lines end in CR LF.
  EXPECT_NE(Text().find("[router]\r\nPort=9000\r\n"), std::string::npos);
  cfg.SetInteger("ROUTER", "port", 9100);  // sections and keys ignore case
  EXPECT_EQ(cfg.GetInteger("router", "Port", 9000), 9100);
  EXPECT_EQ(cfg.GetString("router", "ip", "."), ".");
  EXPECT_EQ(cfg.GetFloat("x", "f", 1.5), 1.5);
  EXPECT_NE(Text().find("f=1.5"), std::string::npos);
}

TEST_F(PubConfigerTest, ValueRules) {
  // Touch comes first because SaveTextFileUtf8 does not create folders, and "sub" must exist
  // before the text can be saved.
  IniStore::Touch(cfg.ConfigFile());
  SaveTextFileUtf8(cfg.ConfigFile(), "[s]\r\nempty=\r\ntext=abc\r\nflag=1\r\nzero=0\r\nwhen=2020-01-02 03:04:05\r\n", false);
  EXPECT_EQ(cfg.GetString("s", "empty", "def"), "def");  // empty counts as missing
  // The default replaces the empty value in the file too, whereas the unreadable number below
  // keeps its text.
  EXPECT_EQ(IniStore::Load(cfg.ConfigFile()).Read("s", "empty"), "def");
  EXPECT_EQ(cfg.GetInteger("s", "text", 7), 7);  // not a number: default, text left alone
  EXPECT_EQ(IniStore::Load(cfg.ConfigFile()).Read("s", "text"), "abc");
  EXPECT_TRUE(cfg.GetBoolean("s", "flag", false));
  EXPECT_FALSE(cfg.GetBoolean("s", "zero", false));
  const TDateTime when = cfg.GetDateTime("s", "when", 0.0);  // the form SetDateTime writes
  EXPECT_NE(when, 0.0);
  cfg.SetDateTime("s", "when2", when);
  EXPECT_EQ(cfg.GetDateTime("s", "when2", 1.0), when);
  // Blanks and tabs around a value do not survive, so "  v  \t" comes back as "v".
  cfg.SetString("s", "padded", "  v  \t");
  EXPECT_EQ(cfg.GetString("s", "padded", "d"), "v");
}

TEST_F(PubConfigerTest, EncryptedValueIsBase64OfCipher) {
  cfg.SetString("s", "secret", "pa55", true, "cfgkey");
  // Reading through IniStore skips deciphering and shows what is really stored.
  const auto raw = IniStore::Load(cfg.ConfigFile()).Read("s", "secret");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->find("pa55"), std::string::npos);
  // An ini value ends with its line, so Base64 broken into several lines would be cut off on
  // reading.
  EXPECT_EQ(raw->find('\n'), std::string::npos);
  EXPECT_EQ(cfg.GetString("s", "secret", "", true, "cfgkey"), "pa55");
  EXPECT_EQ(cfg.GetString("s", "secret", "", true, "otherkey"), "");  // refused, not garbage
}

TEST_F(PubConfigerTest, TwoProcessesWritingLoseNothing) {
  // This makes the folder and file exist before the fork, so that both children start from the
  // same file.
  cfg.GetInteger("init", "x", 0);
  constexpr int kWrites = 60;
  pid_t kids[2];
  for (int k = 0; k < 2; ++k) {
    // Both children rewrite the same file at the same time, 60 keys each in sections p0 and p1. A
    // write based on a stale copy would drop keys of the other child, and the final loop would
    // find them absent.
    kids[k] = ::fork();
    if (kids[k] == 0) {
      TPubConfiger mine;  // a separate copy, as in the library
      mine.SetConfigFile(cfg.ConfigFile());
      // _exit afterwards ends the child without running destructors or the rest of the test
      // program, so the child does not tear down the folder that the parent still uses.
      for (int i = 0; i < kWrites; ++i) mine.SetInteger("p" + std::to_string(k), "k" + std::to_string(i), i);
      ::_exit(0);
    }
  }
  for (pid_t p : kids) {
    int st = 0;
    ::waitpid(p, &st, 0);
    EXPECT_EQ(WEXITSTATUS(st), 0);
  }
  const TIniFile ini = IniStore::Load(cfg.ConfigFile());
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < kWrites; ++i) EXPECT_EQ(ini.Read("p" + std::to_string(k), "k" + std::to_string(i)), std::to_string(i));
}

TEST_F(PubConfigerTest, KeysReadThroughTheirDeclarationWithBounds) {
  // The last three numbers are the default and the lowest and highest value allowed.
  constexpr TIntKey port{"FooServer", "port", 9300, 0, 65535};
  constexpr TTextKey ip{"FooServer", "ip", "."};
  constexpr TBoolKey on{"FooServer", "enabled", true};
  EXPECT_EQ(port.Read(cfg), 9300);  // missing: the default, written back
  // The different default, -1, proves that 9300 now comes from the file.
  EXPECT_EQ(cfg.GetInteger("FooServer", "port", -1), 9300);
  EXPECT_EQ(ip.Read(cfg), ".");
  EXPECT_EQ(IniStore::Load(cfg.ConfigFile()).Read("FooServer", "ip"), ".");
  EXPECT_TRUE(on.Read(cfg));
  cfg.SetInteger("FooServer", "port", 70000);
  // 70000 lies above the upper bound and becomes 65535; -3 below becomes 0.
  EXPECT_EQ(port.Read(cfg), 65535);  // clamped to the bounds
  cfg.SetInteger("FooServer", "port", -3);
  EXPECT_EQ(port.Read(cfg), 0);
  cfg.SetString("FooServer", "ip", "10.0.0.1");
  EXPECT_EQ(ip.Read(cfg), "10.0.0.1");
}

TEST_F(PubConfigerTest, AFailedWriteIsLoggedWithoutTheValue) {
  // A plain file takes the place where the folder would have to be, so creating it fails even for
  // a user with full rights.
  SaveTextFileUtf8(dir.file("plain"), "not a folder", false);
  TPubConfiger blocked;
  blocked.SetConfigFile(dir.file("plain/config.ini"));  // its folder cannot be made
  // A failed write back does not disturb the read: the caller still gets the default.
  EXPECT_EQ(blocked.GetInteger("router", "port", 9000), 9000);
  blocked.SetString("secret", "password", "hunter2");
  const std::string log = ProcessLogText();
  EXPECT_NE(log.find("TPubConfiger: cannot write [router] port to " + dir.file("plain/config.ini")), std::string::npos);
  EXPECT_NE(log.find("cannot write [secret] password"), std::string::npos);
  // The log names section, key and file, but the value may be a password and must stay out.
  EXPECT_EQ(log.find("hunter2"), std::string::npos);
}
