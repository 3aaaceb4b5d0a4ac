/*
 * Checks logins by LDAP bind against a test directory server that the suite starts once and its
 * tests share. Name escaping is first tested as plain text; names with the same special characters
 * then serve as accounts, so the server has to understand the escaped form too. A result of 0
 * means refused, anything else accepted.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FreePort.h"
#include "SuiteSetUp.h"
#include "TestSlapd.h"
#include "ldap/AuthLDAPUser.h"

using namespace tessaloy;

namespace {

TEST(EscapeDnValueTest, SpecialCharactersAreEscaped) {
  // A '#' is escaped only in front and a space at either end, a line feed becomes the hex pair
  // \0A, and UTF-8 text passes unchanged.
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"alice", "alice"},
      {"a,b", "a\\,b"},
      {"a+b=c", "a\\+b\\=c"},
      {"\"q\";<>", "\\\"q\\\"\\;\\<\\>"},
      {"back\\slash", "back\\\\slash"},
      {"#lead", "\\#lead"},
      {"mid#", "mid#"},
      {" both ", "\\ both\\ "},
      {"a\nb", "a\\0Ab"},
      {"名字", "名字"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeDnValue(c.in), c.out) << c.in;
}

class AuthLDAPUserTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    Shared.Run([] {
      FSlapd = std::make_unique<TTestSlapd>(std::vector<TTestSlapdUser>{
          {"alice", "secret"}, {"o,malley+x", "quoted"}, {"#tag \\ \"q\" ;<>", "odd"}, {"名字", "中文"}});
    });
  }
  static void TearDownTestSuite() { FSlapd.reset(); }
  // Fails each test when the shared start did not succeed, before a test body can use an empty
  // FSlapd.
  void SetUp() override { ASSERT_TRUE(Shared.Ready()); }
  static int32_t Auth(const std::string& user, const std::string& password) {
    return AuthLDAPUser(FSlapd->Address(), TTestSlapd::kPeople, user, password);
  }
  static inline TSuiteSetUp Shared;
  static std::unique_ptr<TTestSlapd> FSlapd;
};
std::unique_ptr<TTestSlapd> AuthLDAPUserTest::FSlapd;

TEST_F(AuthLDAPUserTest, BindDecides) {
  EXPECT_NE(Auth("alice", "secret"), 0);
  EXPECT_EQ(Auth("alice", "wrong"), 0);
  EXPECT_EQ(Auth("alice", ""), 0);  // would be an unauthenticated bind
  EXPECT_EQ(Auth("", "secret"), 0);
  EXPECT_EQ(Auth("nobody", "secret"), 0);
  EXPECT_NE(Auth("o,malley+x", "quoted"), 0);
  EXPECT_NE(Auth("#tag \\ \"q\" ;<>", "odd"), 0);
  EXPECT_NE(Auth("名字", "中文"), 0);
  // A name cannot smuggle DN parts.
  EXPECT_EQ(Auth("alice,ou=people", "secret"), 0);
  EXPECT_EQ(Auth("alice+cn=user", "secret"), 0);
  // Name and password are right, but the base belongs to the name that is bound, so another branch
  // refuses them.
  EXPECT_EQ(AuthLDAPUser(FSlapd->Address(), "ou=elsewhere,dc=orv,dc=test", "alice", "secret"), 0);
}

TEST_F(AuthLDAPUserTest, UnreachableOrBadServerRefuses) {
  const std::string closed = "127.0.0.1:" + std::to_string(FreeTcpPort());
  // Nothing is expected to listen on a port that was just found free, so the connection itself
  // fails.
  EXPECT_EQ(AuthLDAPUser(closed, TTestSlapd::kPeople, "alice", "secret", 2), 0);
  EXPECT_EQ(AuthLDAPUser("", TTestSlapd::kPeople, "alice", "secret"), 0);
  // A working address with something added, here a second server and below a path, is refused as a
  // whole and not used up to its valid part.
  EXPECT_EQ(AuthLDAPUser(FSlapd->Address() + " 127.0.0.2:1", TTestSlapd::kPeople, "alice", "secret"), 0);
  EXPECT_EQ(AuthLDAPUser(FSlapd->Address() + "/x", TTestSlapd::kPeople, "alice", "secret"), 0);
}

}  // namespace
