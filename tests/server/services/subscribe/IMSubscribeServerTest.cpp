// The subscription service on an in-process router: users (a test agent's bodies) follow
// each other, presence notices pass on, and a hand-driven clock ages the subscriptions.
#include <gtest/gtest.h>

#include <atomic>

#include "RecordBytes.h"
#include "RouterRig.h"
#include "TestAgent.h"
#include "TestDevice.h"
#include "TestEnvironment.h"
#include "WaitFor.h"
#include "link/RouterCommands.h"
#include "packet/IMPacket.h"
#include "packet/PacketText.h"
#include "subscribe/IMSubsicribeServer.h"

static auto* const kEnv = InstallTestEnvironment({.WatchInterval = 100});

namespace {

constexpr uint32_t kHour = 3600000;

std::string PacketText(const std::string& Command, const TJson& Heads, const std::string& Content = {}) {
  auto p = TRef<TIMPacket>::Adopt(new TIMPacket(false));
  p->SetCmd(Command);
  p->SetHeads(Heads);
  if (!Content.empty()) p->SetContent(NewSharedMemory(Content));
  return RecordBytes([&](TSharedMemory& m) { p->WriteToStream(m); });
}

class SubscribeServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Rig = std::make_unique<TRouterRig>("SubscribeTest", &TestEngine());
    Server = std::make_unique<TImSubscribeServer>("127.0.0.1", Rig->Port(), nullptr, [this] { return Ticks.load(); });
    Server->SetTimerInterval(0);
    ASSERT_TRUE(Server->Start());
    Main = std::make_unique<TTestAgent>(Rig->Port(), "{MAIN}");
    ASSERT_TRUE(WaitFor([&] { return Server->RouterDevice()->IsReady(); }));
    ASSERT_TRUE(Main->WaitActive());
    for (const char* u : {"1001", "1002", "1003", "1004"}) ASSERT_TRUE(Main->Register(u));
  }
  void TearDown() override {
    Main.reset();
    Server.reset();
    Rig.reset();
  }

  void FromUser(const std::string& User, const std::string& Cmd, const TJson& Heads, const std::string& Content = {}) {
    Main->Send(User, PacketText(Cmd, Heads, Content), {RouterNames::SystemSubscribeServer});
  }
  void Follow(const std::string& User, const TJson& Bodys, const char* Cmd = "Subscribe") {
    FromUser(User, Cmd, {{"Name", User}, {"Bodys", Bodys}});
  }
  /// Returns once everything sent before was handled: 1004 follows 1003, whose marker
  /// notice travels the same road behind it (the clean-up handles 1004 like any user).
  void Flush() {
    Follow("1004", TJson::array({"1003"}), "SubscribeUpdate");
    const size_t before = Main->Box.Count();
    FromUser("1003", "PNF", {{"nm", "1003"}}, "marker");
    EXPECT_TRUE(WaitFor([&] {
      auto all = Main->Box.Got();
      for (size_t i = before; i < all.size(); ++i)
        if (all[i].Content.find("marker") != std::string::npos) return true;
      return false;
    }));
  }
  /// User publishes a notice; returns who received it (besides 1004, which follows it).
  std::vector<std::string> Publish(const std::string& User, bool Offline = false, const std::string& Nm = {}) {
    Follow("1004", TJson::array({User}), "SubscribeUpdate");
    const size_t before = Main->Box.Count();
    TJson h = {{"nm", Nm.empty() ? User : Nm}};
    if (Offline) h["ol"] = true;
    FromUser(User, "PNF", h, "presence of " + User);
    Flush();
    std::vector<std::string> got;
    auto all = Main->Box.Got();
    for (size_t i = before; i < all.size(); ++i) {
      if (all[i].Content.find("presence of " + User) == std::string::npos) continue;
      EXPECT_EQ(all[i].From, RouterNames::SystemSubscribeServer);
      for (const auto& b : all[i].ToBodys)
        if (b != "1004") got.push_back(b);
    }
    return got;
  }

  std::atomic<uint32_t> Ticks{5000};
  std::unique_ptr<TRouterRig> Rig;
  std::unique_ptr<TImSubscribeServer> Server;
  std::unique_ptr<TTestAgent> Main;
};

TEST_F(SubscribeServerTest, FollowReplaceAndUnsubscribe) {
  Follow("1001", TJson::array({"1002"}));
  auto to = Publish("1002");
  EXPECT_EQ(to, std::vector<std::string>{"1001"});
  // "Subscribe" replaces: 1001 now follows 1003 only.
  Follow("1001", TJson::array({"1003"}));
  EXPECT_TRUE(Publish("1002").empty());
  // "SubscribeUpdate" adds; a "Bodys" that is no array adds nothing.
  Follow("1001", TJson::array({"1002"}), "SubscribeUpdate");
  FromUser("1001", "SubscribeUpdate", {{"Name", "1001"}, {"Bodys", "1003"}});
  EXPECT_EQ(Publish("1002"), std::vector<std::string>{"1001"});
  // A notice whose "nm" is not its sender is not passed on.
  EXPECT_TRUE(Publish("1003", false, "1002").empty());
  // "UnSubscribe" drops all and frees what is no longer linked.
  FromUser("1001", "UnSubscribe", {{"Name", "1001"}});
  EXPECT_TRUE(Publish("1002").empty());
  Server->Sync();
  EXPECT_EQ(const_cast<TIMSubscribeMap&>(Server->SubscribeMap()).FindSubscribe("1001"), nullptr);
}

TEST_F(SubscribeServerTest, SubscriptionsForOthersOnlyFromDevices) {
  // A user cannot subscribe, or unsubscribe, for another user.
  FromUser("1002", "Subscribe", {{"Name", "1001"}, {"Bodys", {"1002"}}});
  EXPECT_TRUE(Publish("1002").empty());
  // A service device subscribes for its users.
  TTestDevice data(Rig->Port(), "{DATA}");
  ASSERT_TRUE(data.WaitReady());
  data.Send(PacketText("SubscribeUpdate", {{"Name", "1001"}, {"Bodys", {"1002"}}}), {RouterNames::SystemSubscribeServer});
  ASSERT_TRUE(WaitFor([&] { return Publish("1002") == std::vector<std::string>{"1001"}; }));
  FromUser("1002", "UnSubscribe", {{"Name", "1001"}});
  EXPECT_EQ(Publish("1002"), std::vector<std::string>{"1001"});

  // At most 10 000 names are followed.
  TJson many = TJson::array();
  for (int i = 0; i < 10005; ++i) many.push_back(std::to_string(200000 + i));
  Follow("1002", many);
  Flush();
  Server->Sync();
  auto* item = const_cast<TIMSubscribeMap&>(Server->SubscribeMap()).FindSubscribe("1002");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->subscribeMap.size(), TImSubscribeItem::kMaxSubscribe);
  EXPECT_TRUE(item->CapLogged);
}

TEST_F(SubscribeServerTest, OfflineNoticeDropsOwnSubscriptions) {
  Follow("1001", TJson::array({"1002"}));
  Follow("1002", TJson::array({"1001"}));
  EXPECT_EQ(Publish("1001"), std::vector<std::string>{"1002"});
  // 1002 goes offline: its followers get the notice, and it no longer follows 1001.
  EXPECT_EQ(Publish("1002", true), std::vector<std::string>{"1001"});
  EXPECT_TRUE(Publish("1001").empty());
  EXPECT_EQ(Publish("1002"), std::vector<std::string>{"1001"});
}

TEST_F(SubscribeServerTest, IdleSubscriptionsGoAfterTwelveHours) {
  Follow("1001", TJson::array({"1002"}));
  Follow("1003", TJson::array({"1002"}));
  Flush();
  Ticks += 11 * kHour;
  FromUser("1001", "SubscribeKeep", {{"Name", "1001"}});
  Flush();
  // 12 hours after the start: 1003's subscription goes, 1001's (kept 1 hour ago) stays.
  Ticks += kHour;
  Server->CleanUp();
  EXPECT_EQ(Publish("1002"), std::vector<std::string>{"1001"});
  // 12 hours after the keep-alive it goes too.
  Ticks += 11 * kHour - 1;
  Server->CleanUp();
  EXPECT_EQ(Publish("1002"), std::vector<std::string>{"1001"});
  Ticks += 1;
  Server->CleanUp();
  EXPECT_TRUE(Publish("1002").empty());
}

}  // namespace
