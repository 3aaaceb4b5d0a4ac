/*
 * Runs logins through the bound library against a database and a test directory server, and checks
 * which user id or refusal comes back. SetUp writes employees, memberships and the server address
 * before loading the library; the tests then pick the login mode and password check with Settings,
 * which takes effect without a reload. Validate builds the login text with a fresh challenge and
 * reads the answer. LoginText also collects the passwords and digests it sends in FSecrets, so
 * that the last test can search the logs for them.
 */
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ProviderFixture.h"
#include "SuiteSetUp.h"
#include "TestSlapd.h"
#include "base/Digest.h"
#include "base/FileUtils.h"
#include "base/Identifiers.h"
#include "base/KeyStore.h"
#include "base/StringCipher.h"
#include "export/TessaloyTokens.h"
#include "tessaloy/UserValidateAnswer.h"

namespace {

// The name holds characters with a meaning in LDAP names: comma, plus, equals, backslash and hash.
// Its value has one backslash; the SQL text in SetUp needs four in the source, because C++ halves
// them and MariaDB halves them again.
const char* kSpecialUser = "o,malley+x=\\#";

class LoginTest : public ProviderTest {
 protected:
  static void SetUpTestSuite() {
    Shared.Run([] {
      FSlapd = std::make_unique<TTestSlapd>(
          std::vector<TTestSlapdUser>{{"alice", "alice-dir"}, {kSpecialUser, "om-dir"}, {"bob", "bob-dir"}});
    });
  }
  static void TearDownTestSuite() { FSlapd.reset(); }

  void SetUp() override {
    ASSERT_TRUE(Shared.Ready());
    ProviderTest::SetUp();
    UseDatabase();
    // Two employees are named alice: 101 in company 10, there in two departments, and 201 in
    // company 20. bob belongs to company 30 alone, so his login for company 10 must fail, and nopw
    // has an empty stored digest.
    Sql("INSERT INTO employee (userid, username, password, realname, mobile, mail) VALUES "
        "(101, 'alice', '" +
        MD5String("alice-pw") +
        "', 'Alice A', '111', 'a@x'),"
        "(201, 'alice', '" +
        MD5String("alice-20") +
        "', 'Alice B', '222', 'b@x'),"
        "(102, 'o,malley+x=\\\\#', '" +
        MD5String("om-pw") +
        "', 'O M', '', ''),"
        "(103, 'bob', '" +
        MD5String("bob-pw") +
        "', 'Bob', '', ''),"
        "(104, 'nopw', '', 'No Pw', '', '');"
        "INSERT INTO deptemp (userid, deptid, companyid) VALUES "
        "(101, 'd1', 10), (101, 'd2', 10), (201, 'd9', 20), (102, 'd1', 10), (103, 'd5', 30), (104, 'd1', 10);");
    SetConfig("loginserver", "ldapip", FSlapd->Address());
    SetConfig("loginserver", "ldapbase", TTestSlapd::kPeople);
    Load();
  }

  // mode chooses where users are looked up: 0 database, 1 cache then database, 2 cache, 3 nowhere.
  // check chooses who decides the password: 0 the stored digest, 1 the directory; 2 is refused.
  void Settings(int mode, int check) {
    SetConfig("LoginMode", "ValidateMode", mode);
    SetConfig("loginserver", "check", check);
  }

  /// The login JSON as the login service builds it; typed is what the user typed.
  std::string LoginText(const std::string& user, int company, const std::string& typed, int check) {
    const std::string challenge = NewGuidString();
    TJson login = NewJsonObject();
    login["username"] = user;
    login["companyid"] = std::to_string(company);
    login["extinfo"] = "";
    login["challengecode"] = challenge;
    if (check == 1) {
      login["password"] = "";
      // The directory needs the password itself, so it travels encrypted rather than hashed; the
      // challenge is part of the key, which ties the text to this login.
      login["pw"] = typed.empty() ? "" : EncryptString(typed, KeyStore().Require(Keys::DirectoryLoginKeyText) + challenge);
      FSecrets.insert(JsonText(login, "pw"));
    } else {
      // The inner MD5 is what the employee table stores, so the outer step can be repeated from
      // the stored digest and the challenge without knowing the password.
      login["password"] = typed.empty() ? "" : MD5String(MD5String(typed) + challenge);
      login["pw"] = "";
      FSecrets.insert(JsonText(login, "password"));
    }
    // Short samples such as x or wrong could turn up in ordinary log text, so only passwords of
    // six characters or more are searched for.
    if (typed.size() >= 6) {
      FSecrets.insert(typed);
      FSecrets.insert(MD5String(typed));
    }
    return JsonToAscii(login);
  }

  TJson Validate(const std::string& user, int company, const std::string& typed, int check) {
    return UserValidateAnswerHeads(FBinding.ValidateUserEx(LoginText(user, company, typed, check)));
  }

  static inline TSuiteSetUp Shared;
  // Static, as gtest makes a new fixture object per test while the server has to serve the whole
  // suite; TearDownTestSuite resets it after the last test.
  static std::unique_ptr<TTestSlapd> FSlapd;
  std::set<std::string> FSecrets;
};
std::unique_ptr<TTestSlapd> LoginTest::FSlapd;

struct TCase {
  const char* what;
  const char* user;
  int company;
  const char* typed;
  int expectId;
};

// check 0: the stored digest; the company picks the user of that name.
const TCase kDigestCases[] = {
    {"accepted", "alice", 10, "alice-pw", 101},
    {"same name, other company", "alice", 20, "alice-20", 201},
    {"wrong password", "alice", 10, "wrong", -1},
    {"password of the namesake", "alice", 20, "alice-pw", -1},
    {"not a member of the company", "bob", 10, "bob-pw", -1},
    {"unknown user", "ghost", 10, "x", -1},
    {"empty digest", "alice", 10, "", -1},
    {"LDAP special characters", kSpecialUser, 10, "om-pw", 102},
    {"blank user", "  ", 10, "x", -1},
};

// check 1: the directory decides the password, the database the company.
const TCase kDirectoryCases[] = {
    {"accepted", "alice", 10, "alice-dir", 101},
    {"same name, other company", "alice", 20, "alice-dir", 201},
    {"database password is not the directory's", "alice", 10, "alice-pw", -1},
    {"empty pw", "alice", 10, "", -1},
    {"not a member of the company", "bob", 10, "bob-dir", -1},
    {"unknown user", "ghost", 10, "x", -1},
    {"LDAP special characters", kSpecialUser, 10, "om-dir", 102},
};

TEST_F(LoginTest, ModesTimesChecks) {
  struct TModeCase {
    int setting;
    const char* name;
  };
  // 257 is 256 + 1 and is expected to behave as mode 1, as if just the low 8 bits of the setting
  // counted.
  for (TModeCase mode : {TModeCase{0, "database"}, TModeCase{1, "cache then database"}, TModeCase{2, "cache"},
                         TModeCase{257, "257 is cache then database"}}) {
    for (int check : {0, 1}) {
      Settings(mode.setting, check);
      for (const TCase& c : check == 0 ? std::vector<TCase>(std::begin(kDigestCases), std::end(kDigestCases))
                                       : std::vector<TCase>(std::begin(kDirectoryCases), std::end(kDirectoryCases))) {
        SCOPED_TRACE(std::string(mode.name) + ", check " + std::to_string(check) + ": " + c.what);
        const TJson heads = Validate(c.user, c.company, c.typed, check);
        ASSERT_EQ(JsonInt(heads, "Result", 0), c.expectId);
        if (c.expectId > 0) {
          // Both paths give the client's login key text: the MD5 of the typed password.
          EXPECT_EQ(JsonText(heads, "UserPassword"), MD5String(c.typed));
          EXPECT_FALSE(JsonText(heads["UserInfo"], "truename").empty());
        } else {
          EXPECT_FALSE(heads.contains("UserPassword"));
        }
      }
    }
  }
}

TEST_F(LoginTest, RefusingSettingsAndEmptyStoredDigest) {
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    Settings(mode, 2);  // no such check
    EXPECT_EQ(JsonInt(Validate("alice", 10, "alice-pw", 0), "Result", 0), -1);
    EXPECT_EQ(JsonInt(Validate("alice", 10, "alice-dir", 1), "Result", 0), -1);
    // A user without a stored digest never logs in (the login key would be empty).
    Settings(mode, 0);
    TJson login = ParseJson(LoginText("nopw", 10, "", 0));
    // This is what an empty stored digest would yield: the MD5 of nothing followed by the
    // challenge. Without a refusal of its own the comparison would succeed, and nopw would log in
    // without a password.
    login["password"] = MD5String(JsonText(login, "challengecode"));
    EXPECT_EQ(JsonInt(UserValidateAnswerHeads(FBinding.ValidateUserEx(JsonToAscii(login))), "Result", 0), -1);
  }
  Settings(3, 0);  // refuses every login
  EXPECT_EQ(FBinding.ValidateUserEx(LoginText("alice", 10, "alice-pw", 0)), std::nullopt);
  Settings(1, 0);
  EXPECT_EQ(JsonInt(UserValidateAnswerHeads(FBinding.ValidateUserEx("not json")), "Result", 0), -1);
  EXPECT_EQ(JsonInt(UserValidateAnswerHeads(FBinding.ValidateUserEx("{\"username\":5,\"companyid\":[1]}")), "Result", 0), -1);
}

TEST_F(LoginTest, CacheIsLoadedOnceAndReplacedOnRefresh) {
  Settings(2, 0);
  EXPECT_EQ(JsonInt(Validate("alice", 10, "alice-pw", 0), "Result", 0), 101);
  Sql("INSERT INTO employee (userid, username, password, realname) VALUES (105, 'carol', '" + MD5String("carol-pw") +
      "', 'Carol'); INSERT INTO deptemp (userid, deptid, companyid) VALUES (105, 'd1', 10);");
  // The cache does not know carol yet; cache then database finds her in the database.
  EXPECT_EQ(JsonInt(Validate("carol", 10, "carol-pw", 0), "Result", 0), -1);
  Settings(1, 0);
  EXPECT_EQ(JsonInt(Validate("carol", 10, "carol-pw", 0), "Result", 0), 105);
  // carol was found in the database a moment ago, but that does not put her in the cache: back in
  // mode 2 she stays refused until a refresh with the right token.
  Settings(2, 0);
  FBinding.Exports().RefreshUserCache(TessaloyToken::GetUserTotal);  // wrong token: no reload
  EXPECT_EQ(JsonInt(Validate("carol", 10, "carol-pw", 0), "Result", 0), -1);
  FBinding.RefreshUserCache();
  EXPECT_EQ(JsonInt(Validate("carol", 10, "carol-pw", 0), "Result", 0), 105);

  // The database mode empties the cache; the next cached login loads it again.
  Sql("DELETE FROM employee WHERE userid = 105");
  Settings(0, 0);
  EXPECT_EQ(JsonInt(Validate("carol", 10, "carol-pw", 0), "Result", 0), -1);
  Settings(2, 0);
  // carol's row is gone, so an old cache would still let her in as 105. The refusal shows a
  // reload, and alice's login after it shows that the cache was filled rather than left empty.
  EXPECT_EQ(JsonInt(Validate("carol", 10, "carol-pw", 0), "Result", 0), -1);
  EXPECT_EQ(JsonInt(Validate("alice", 10, "alice-pw", 0), "Result", 0), 101);
}

TEST_F(LoginTest, LoginsDuringReloadsAlwaysSeeAWholeCache) {
  Settings(2, 0);
  std::string values;
  for (int i = 0; i < 2000; ++i)
    values += (i ? "," : "") + std::string("(") + std::to_string(1000 + i) + ", 'user" + std::to_string(i) + "', 'D')";
  Sql("INSERT INTO employee (userid, username, password) VALUES " + values +
      ";"
      "INSERT INTO deptemp (userid, deptid, companyid) SELECT userid, 'd1', 10 FROM employee WHERE userid >= 1000;");
  // Built once before the threads start: LoginText inserts into FSecrets, an unsynchronised set,
  // so the threads share this finished text instead of calling it.
  const std::string good = LoginText("alice", 10, "alice-pw", 0);
  ASSERT_EQ(JsonInt(UserValidateAnswerHeads(FBinding.ValidateUserEx(good)), "Result", 0), 101);
  std::atomic<bool> stop{false};
  std::atomic<int> refused{0}, done{0};
  {
    // The threads live in this inner block: leaving it destroys the jthreads, which joins them, so
    // both counters are final when they are checked.
    std::vector<std::jthread> threads;
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) FBinding.RefreshUserCache();
      stop = true;
    });
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        while (!stop) {
          if (JsonInt(UserValidateAnswerHeads(FBinding.ValidateUserEx(good)), "Result", 0) != 101) ++refused;
          ++done;
        }
      });
  }
  EXPECT_GT(done.load(), 0);
  EXPECT_EQ(refused.load(), 0);
}

TEST_F(LoginTest, DirectoryDownRefusesAndNoSecretReachesTheLog) {
  for (int mode : {0, 1, 2}) {
    Settings(mode, 0);
    Validate("alice", 10, "alice-pw", 0);
    Validate("alice", 10, "wrong-one", 0);
    Settings(mode, 1);
    Validate("alice", 10, "alice-dir", 1);
    Validate(kSpecialUser, 10, "om-dir", 1);
  }
  {
    TTestSlapd down(std::vector<TTestSlapdUser>{{"alice", "alice-dir"}});
    SetConfig("loginserver", "ldapip", down.Address());
    // The address is read while the server runs, and then the server stops, so the login goes to
    // an address where it no longer answers. alice-dir is her directory password, so a wrong
    // password cannot be the cause of the refusal.
    down.Stop();
    Settings(0, 1);
    EXPECT_EQ(JsonInt(Validate("alice", 10, "alice-dir", 1), "Result", 0), -1);
  }
  std::string logs;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(FFolder))
    if (entry.is_regular_file() && entry.path().extension() == ".log") logs += LoadFileBytes(entry.path().string()).value_or("");
  // Without this check the search for secrets would also pass on missing or empty logs.
  ASSERT_NE(logs.find("ValidateUserEx  ValidateInfo:"), std::string::npos);
  for (const std::string& secret : FSecrets) EXPECT_EQ(logs.find(secret), std::string::npos) << secret;
}

}  // namespace
