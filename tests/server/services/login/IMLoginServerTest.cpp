/*
 * Drives the login service end to end through an in-process router: a test device plays the main
 * server, sends UserValidate packets and collects the UserValidateResult answers. The service
 * passes each request to a stub library loaded through the binding, and the two tests cover an
 * answer it can't parse and one it can. Service and test device live in an inner scope, so they
 * are gone before the library is unloaded and the router destroyed.
 */
#include <gtest/gtest.h>

#include "RouterRig.h"
#include "TestDevice.h"
#include "TestEnvironment.h"
#include "WaitFor.h"
#include "base/SuperObjectEx.h"
#include "login/IMLoginServer.h"
#include "packet/IMHeads.h"
#include "tessaloy/TessaloyBinding.h"

namespace {

auto* const kEnv = InstallTestEnvironment();

// The stand-in library answers every login with a text that is not JSON.
TEST(IMLoginServer, AnswersEveryUserValidateToItsSender) {
  TTessaloyBinding binding;
  binding.Load(ORV_STUB_FOLDER);
  TRouterRig router("TestRouter");
  const int port = router.Port();
  {
    TImLoignServer login("127.0.0.1", port, nullptr, binding);
    EXPECT_TRUE(login.Commands().IsRegistered("UserValidate"));
    EXPECT_EQ(login.Commands().Count(), 1u);
    TTestDevice main(port, "{TEST-MAIN-SERVER}");
    // Both ends must be ready before the first send, so that a slow connection isn't taken for a
    // missing answer.
    ASSERT_TRUE(WaitFor([&] { return login.RouterDevice()->IsReady() && main.Ready(); }));

    main.SendPacket("SystemLoginServer", "UserValidate",
                    TJson{{"username", "alice"}, {"password", "x"}, {"companyid", 10}, {"Request-Session", {{"io", "G1"}}}});
    // No password and no session here: the request is still answered, just without a
    // Request-Session head.
    main.SendPacket("SystemLoginServer", "UserValidate", TJson{{"username", "bob"}});
    main.SendPacket("SystemLoginServer", "SomethingElse", TJson{{"username", "bob"}});
    ASSERT_TRUE(WaitFor([&] { return main.Received("UserValidateResult").size() == 2; }));
    // Leaves time for a third answer to show up: SomethingElse isn't registered and must stay
    // unanswered, while the wait above ends as soon as two are in.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto answers = main.Received("UserValidateResult");
    ASSERT_EQ(answers.size(), 2u);
    int withSession = 0;
    for (const auto& a : answers) {
      // The default 0 differs from the expected -1, so an answer without Result fails too.
      EXPECT_EQ(JsonInt(a, "Result", 0), -1);
      EXPECT_FALSE(a.contains("UserPassword"));
      if (GetRequestSessionValue(a, "io") == "G1")
        ++withSession;
      else
        EXPECT_FALSE(a.contains("Request-Session"));
    }
    EXPECT_EQ(withSession, 1);
  }
  binding.Unload();
}

// The library gets the heads as the compact ASCII object of strings, and its answer's user
// becomes "UserPassword", "UserInfo" and "Result" after the copied "Request-Session".
TEST(IMLoginServer, HandsTheLoginTextOverAndTheAnswerBack) {
  TTessaloyBinding binding;
  binding.Load(ORV_STUB_FOLDER);
  TRouterRig router("TestRouter");
  const int port = router.Port();
  {
    TImLoignServer login("127.0.0.1", port, nullptr, binding);
    TTestDevice main(port, "{TEST-MAIN-SERVER}");
    ASSERT_TRUE(WaitFor([&] { return login.RouterDevice()->IsReady() && main.Ready(); }));
    struct Case {
      TJson Heads;
      const char* Login;  // the text ValidateUserEx gets: five members as strings, compact, ASCII
    };
    const Case cases[] = {
        {TJson{{"username", "echo"},
               {"password", "D1"},
               {"ExInfo", "\xe4\xb8\xad \"q\" \\ \t"},
               {"ChallengeCode", "{G}"},
               {"companyid", 10},
               {"Request-Session", {{"io", "G1"}}}},
         R"({"username":"echo","companyid":"10","extinfo":"\u4e2d \"q\" \\ \t","password":"D1","challengecode":"{G}"})"},
        // Missing heads are empty texts; the enciphered password for the directory, when sent, comes last.
        {TJson{{"username", "echo"}, {"pw", "bad \xff"}, {"companyid", "7"}, {"ChallengeCode", 5}},
         R"({"username":"echo","companyid":"7","extinfo":"","password":"","challengecode":"5","pw":"bad \ufffd"})"},
    };
    for (const Case& c : cases) main.SendPacket("SystemLoginServer", "UserValidate", c.Heads);
    ASSERT_TRUE(WaitFor([&] { return main.Received("UserValidateResult").size() == 2; }));
    const auto answers = main.Received("UserValidateResult");
    for (const Case& c : cases) {
      const TJson* a = nullptr;
      // Answers are matched by the login text echoed in UserInfo, not by position, so arrival
      // order doesn't matter.
      for (const auto& x : answers)
        if (JsonText(x["UserInfo"], "login") == c.Login) a = &x;
      ASSERT_NE(a, nullptr) << c.Login;
      std::vector<std::string> keys;
      // The order of the heads counts as well: sorted by name, Result would come before UserInfo.
      for (const auto& [k, v] : a->items()) keys.push_back(k);
      const std::vector<std::string> want =
          c.Heads.contains("Request-Session") ? std::vector<std::string>{"Request-Session", "UserPassword", "UserInfo", "Result"}
                                              : std::vector<std::string>{"UserPassword", "UserInfo", "Result"};
      EXPECT_EQ(keys, want);
      EXPECT_EQ(JsonText(*a, "UserPassword"), "K");
      EXPECT_EQ(JsonInt(*a, "Result", 0), 9);
    }
  }
  binding.Unload();
}

}  // namespace
