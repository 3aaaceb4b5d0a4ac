#include <gtest/gtest.h>

#include "ImTestRig.h"
#include "login/IMLoginServer.h"
#include "tessaloy/TessaloyBinding.h"

namespace {

::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new TImTestEnv);

// The stand-in library answers every login with a text that is not JSON.
TEST(IMLoginServer, AnswersEveryUserValidateToItsSender) {
  TTessaloyBinding binding;
  binding.Load(ORV_STUB_FOLDER);
  const int port = FreeTcpPort();
  TIMDomainRouter router;
  router.SetBindIP("127.0.0.1");
  router.SetBindPort(port);
  ASSERT_TRUE(router.Run("TestRouter"));
  {
    TImLoignServer login("127.0.0.1", port, nullptr, binding);
    EXPECT_TRUE(login.Commands().IsRegistered("UserValidate"));
    EXPECT_EQ(login.Commands().Count(), 1u);
    TTestDevice main("{TEST-MAIN-SERVER}", port);
    ASSERT_TRUE(WaitFor([&] { return login.RouterDevice()->IsReady() && main.Ready(); }));

    main.Send("SystemLoginServer", "UserValidate",
              TJson{{"username", "alice"}, {"password", "x"}, {"companyid", 10}, {"Request-Session", {{"io", "G1"}}}});
    main.Send("SystemLoginServer", "UserValidate", TJson{{"username", "bob"}});
    main.Send("SystemLoginServer", "SomethingElse", TJson{{"username", "bob"}});
    ASSERT_TRUE(WaitFor([&] { return main.Received("UserValidateResult").size() == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto answers = main.Received("UserValidateResult");
    ASSERT_EQ(answers.size(), 2u);
    int withSession = 0;
    for (const auto& a : answers) {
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

}  // namespace
