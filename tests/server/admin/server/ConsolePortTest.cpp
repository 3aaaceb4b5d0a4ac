// The console port against hostile clients, in process: content bounds by token, inflating
// off the engine worker, and the time bound of a packet.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "AdminFixture.h"
#include "TextPacketClient.h"
#include "net/NetRuntime.h"
#include "packet/ZipContent.h"

namespace {

// Drives the console port over loopback sockets while the server runs inside the test process. The
// network runtime is made before the base set-up and released after the base tear-down, so it
// outlives what the base fixture holds. A test changes server limits first, then calls Start,
// because Connect needs the port that Start binds. Console logs in and hands back the token that
// later requests must carry in their heads.
class ConsolePort : public AdminFixture {
 protected:
  void SetUp() override {
    net = std::make_unique<TNetRuntime>(TNetSettings{});
    AdminFixture::SetUp();
  }
  void TearDown() override {
    AdminFixture::TearDown();
    net.reset();
  }
  /// Runs the server on a free loopback port.
  void Start() { ASSERT_TRUE(server->Run("127.0.0.1", 0, 4)); }
  std::unique_ptr<TTextPacketClient> Connect() {
    auto c = TTextPacketClient::Connect(server->Port());
    EXPECT_TRUE(c);
    return c;
  }
  /// A console connection with its own login.
  std::unique_ptr<TTextPacketClient> Console(std::string& token) {
    auto c = Connect();
    c->SendPacket("LogIn", {{"UserName", "admin"},
                            {"CompanyID", 0},
                            {"PassWord", EncryptString(MD5String("secret"), KeyStore().Require(Keys::ConsoleLoginKeyText))}});
    auto a = c->ReadPacketOf("Response");
    EXPECT_TRUE(a && JsonInt(a->Heads, "ResponseNo") == 200);
    token = a ? JsonText(a->Heads, "Token") : "";
    return c;
  }
  static std::string Zipped(size_t inflated) { return ZipBytes(std::string(inflated, '\0')); }
  /// ~61 KB that inflate to 63 MiB.
  static const std::string& Bomb() {
    // Built on first use and shared by the tests, so the 66060288 zero bytes are compressed once
    // per process.
    static const std::string bomb = Zipped(63 << 20);
    return bomb;
  }
  /// The "result" of the next answer, or "<closed>".
  static std::string ResultOf(TTextPacketClient& c) {
    auto a = c.ReadPacket(30000);
    return a ? JsonText(a->Heads, "result") : "<closed>";
  }

  std::unique_ptr<TNetRuntime> net;
};

}  // namespace

TEST_F(ConsolePort, ContentIsBoundedByTheTokenAndInflatedWithinItsBound) {
  Start();
  std::string token;
  auto good = Console(token);
  const TJson zip = {{"typeid", 1}, {"Content-Encoding", "ZIP"}};
  auto withToken = [&](TJson h) {
    h["Token"] = token;
    return h;
  };
  struct TCase {
    const char* what;
    std::string cmd;
    TJson heads;
    std::string content;  // sent as it is
    // When set, the content stays empty, so a refusal has to follow from the announced length
    // alone.
    size_t declared;      // 0: the content's size
    bool closed;
  };
  const std::string& bomb = Bomb();
  // The lengths sit just past the two bounds: 512 KiB is 524288, so 524289 is the first refused,
  // and 16 MiB is 16777216, so (16 << 20) + 1 is the first refused with a token.
  const TCase cases[] = {
      {"over 512 KiB, no token", "GetID", {{"typeid", 1}}, "", 524289, true},
      {"over 512 KiB, a made-up token", "GetID", {{"typeid", 1}, {"Token", "F00D"}}, "", 524289, true},
      {"LogIn over 512 KiB", "LogIn", {{"UserName", "admin"}}, "", 600000, true},
      {"LogIn inflating past 512 KiB", "LogIn", {{"UserName", "admin"}, {"Content-Encoding", "ZIP"}}, Zipped(524289), 0, true},
      {"no token, a bomb: refused before inflating", "GetID", zip, bomb, 0, false},
      {"token, 1 MiB plain", "GetID", withToken({{"typeid", 1}}), std::string(1 << 20, 'x'), 0, false},
      {"token, inflating to 8 MiB", "GetID", withToken(zip), Zipped(8 << 20), 0, false},
      {"token, inflating past 16 MiB", "GetID", withToken(zip), Zipped((16 << 20) + 1), 0, true},
      {"token, the bomb", "GetID", withToken(zip), bomb, 0, true},
      {"token, over 16 MiB", "GetID", withToken({{"typeid", 1}}), "", (16 << 20) + 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto peer = Connect();
    const size_t len = c.declared ? c.declared : c.content.size();
    // Written as raw text because the announced length may differ from the bytes that follow.
    peer->Send(c.cmd + " " + std::to_string(len) + "\r\n" + JsonToAscii(c.heads) + "\r\n" + c.content);
    if (c.closed) {
      EXPECT_TRUE(peer->WaitClosed(30000));
    } else {
      auto a = peer->ReadPacket(30000);
      ASSERT_TRUE(a);
      // A token must bring a numeric id. Without one the refusal text arrives and the connection
      // stays open, although the content would inflate far past the bound that closes the LogIn
      // case.
      if (c.heads.contains("Token"))
        EXPECT_TRUE(a->Heads["result"].is_number_integer()) << a->Heads.dump();
      else
        EXPECT_EQ(JsonText(a->Heads, "result"), "未登录");
    }
  }
  // This connection was opened before all the closures above and must still be served.
  good->SendPacket("GetID", {{"typeid", 3}, {"Token", token}});
  EXPECT_TRUE(good->ReadPacket(30000).has_value());
}

TEST_F(ConsolePort, BombsWithoutATokenLeaveOtherConsolesServed) {
  Start();
  std::string token;
  auto good = Console(token);
  const std::string& bomb = Bomb();
  std::vector<std::unique_ptr<TTextPacketClient>> bombers;
  // All twenty connect before the first bomb goes out, so the bombs arrive close together and
  // compete with the one good request.
  for (int i = 0; i < 20; ++i) bombers.push_back(Connect());
  for (auto& b : bombers) b->SendPacket("GetID", {{"typeid", 1}, {"Content-Encoding", "ZIP"}}, bomb);
  good->SendPacket("GetID", {{"typeid", 1}, {"Token", token}});
  auto a = good->ReadPacket(30000);
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->Heads["result"].is_number_integer());
  for (auto& b : bombers) EXPECT_EQ(ResultOf(*b), "未登录");
}

TEST_F(ConsolePort, APacketNotCompleteInTimeClosesItsConnection) {
  server->MaxPacketTime = 1500;
  Start();
  std::string token;
  auto good = Console(token);
  auto dribbler = Connect();
  std::atomic<bool> stop{false};
  std::thread drip([&] {
    // The heads line never ends, so the packet stays incomplete however many bytes arrive. At one
    // byte per 100 ms the whole text would take over 400 s, far beyond the 15 s wait below.
    const std::string request = "GetID 0\r\n{\"typeid\":1,\"x\":\"" + std::string(4000, 'a');
    for (size_t i = 0; i < request.size() && !stop.load(); ++i) {
      dribbler->Send(request.substr(i, 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  // A fatal assertion would return here and destroy a joinable thread, which terminates the
  // process.
  EXPECT_TRUE(dribbler->WaitClosed(15000));
  stop.store(true);
  drip.join();
  // Idle between requests longer than the bound is no packet begun.
  good->SendPacket("GetID", {{"typeid", 1}, {"Token", token}});
  EXPECT_TRUE(good->ReadPacket(30000).has_value());
  EXPECT_NE(LogText().find("ms after its first byte; closed"), std::string::npos);
}
