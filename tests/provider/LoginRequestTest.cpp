/*
 * Checks that the log text of a login is the same JSON without its top-level password and pw
 * members. Each sample is parsed once, and LogText is compared with a plain filtered copy, which
 * pins member order and escaping as well as the omission.
 */
#include <gtest/gtest.h>

#include "base/SuperObjectEx.h"
#include "login/LoginRequest.h"

using namespace tessaloy;

namespace {
// The log text as a copy of the login without its password members would print.
std::string CopiedLogText(const TJson& login) {
  TJson shown = NewJsonObject();
  for (const auto& [key, value] : login.items())
    if (key != "password" && key != "pw") shown[key] = value;
  return JsonToAscii(shown);
}
}  // namespace

TEST(LoginRequest, LogTextLeavesOutPasswordsAndMatchesACopy) {
  const char* logins[] = {
      R"({"UserName":"alice","CompanyID":1,"password":"SECRET","challengecode":"abc"})",
      R"({"password":"SECRET","pw":"SECRET2"})",
      R"({"pw":"SECRET2","username":"  bob ","companyid":"7","Password":"kept: other case"})",
      R"({"username":"中文\u0001\"q\\","n":-12,"u":18446744073709551615,"f":1.5,"b":true,"z":null})",
      R"({"nested":{"password":"inner stays","list":[1,"二",{"pw":"x"}]},"password":"SECRET"})",
      R"({"a":1,"password":"SECRET","a":2})",  // a repeated key: its last value, in its first place
      R"({})",
  };
  for (const char* text : logins) {
    SCOPED_TRACE(text);
    const TJson login = ParseJson(text);
    const std::string shown = TLoginRequest::LogText(login);
    EXPECT_EQ(shown, CopiedLogText(login));
    // SECRET2, the pw value, begins with SECRET, so this one search covers both members; nested
    // values are kept and therefore use other words.
    EXPECT_EQ(shown.find("SECRET"), std::string::npos);
  }
  EXPECT_EQ(TLoginRequest::LogText(ParseJson(R"(["password"])")), "(not a JSON object)");
  EXPECT_EQ(TLoginRequest::LogText(ParseJson(R"({"a":1,"password":"p","b":2})")), R"({"a":1,"b":2})");
}
