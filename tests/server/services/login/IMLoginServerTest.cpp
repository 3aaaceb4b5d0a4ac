#include <gtest/gtest.h>

#include "RouterRig.h"
#include "TestDevice.h"
#include "TestEnvironment.h"
#include "WaitFor.h"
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
    ASSERT_TRUE(WaitFor([&] { return login.RouterDevice()->IsReady() && main.Ready(); }));

    main.SendPacket("SystemLoginServer", "UserValidate",
                    TJson{{"username", "alice"}, {"password", "x"}, {"companyid", 10}, {"Request-Session", {{"io", "G1"}}}});
    main.SendPacket("SystemLoginServer", "UserValidate", TJson{{"username", "bob"}});
    main.SendPacket("SystemLoginServer", "SomethingElse", TJson{{"username", "bob"}});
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
