// Acknowledged delivery through the real `server` program: the message service delivers,
// waits for confirmations and stores what stays unconfirmed; the dynamic data service hands
// it out again. Clients A, B, C; B's connection and the database run through forwarders the
// test can stall or cut.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FreePort.h"
#include "ImClient.h"
#include "ServerProgram.h"
#include "Sockets.h"
#include "TempDir.h"
#include "TestDb.h"
#include "TestEnvironment.h"
#include "TestKeys.h"
#include "WaitFor.h"
#include "base/Digest.h"
#include "records/NetParser.h"
#include "sys/RefCounted.h"
#include "sys/SharedMemory.h"

namespace {
constexpr const char* kDb = "message_road";

/// A TCP forwarder to Target: Stall stops passing bytes (the peer sees nothing, no FIN);
/// Down cuts every connection and refuses new ones until Up.
class TForwarder {
 public:
  explicit TForwarder(int Target) : FTarget(Target), FAccept([this] { AcceptLoop(); }) {}
  ~TForwarder() {
    FStop = true;
    FAccept.join();
    Cut();
    for (auto& t : FPumps) t.join();
    for (int fd : FFds) ::close(fd);
  }
  int Port() const { return FListener.Port(); }
  void Stall() { FStalled = true; }
  void Down() {
    FRefuse = true;
    Cut();
  }
  void Up() { FRefuse = false; }

 private:
  void Cut() {
    std::lock_guard g(FLock);
    for (int fd : FFds) ::shutdown(fd, SHUT_RDWR);
  }
  void AcceptLoop() {
    while (!FStop) {
      const int in = FListener.Accept(100);
      if (in < 0) continue;
      if (FRefuse) {
        ::close(in);
        continue;
      }
      const int out = ConnectTcp(FTarget);
      std::lock_guard g(FLock);
      FFds.push_back(in);
      if (out < 0) {
        ::shutdown(in, SHUT_RDWR);
        continue;
      }
      FFds.push_back(out);
      FPumps.emplace_back([this, in, out] { Pump(in, out); });
      FPumps.emplace_back([this, in, out] { Pump(out, in); });
    }
  }
  void Pump(int From, int To) {
    char buf[65536];
    for (;;) {
      const ssize_t n = ::recv(From, buf, sizeof buf, 0);
      if (n <= 0) break;
      if (!FStalled && !SendAll(To, std::string(buf, static_cast<size_t>(n)))) break;
    }
    if (!FStalled) ::shutdown(To, SHUT_RDWR);
  }

  const int FTarget;
  TTcpListener FListener;
  std::atomic<bool> FStop{false}, FStalled{false}, FRefuse{false};
  std::mutex FLock;
  std::vector<int> FFds;
  std::vector<std::thread> FPumps;
  std::thread FAccept;
};

/// A text packet's wire bytes split again.
TTextPacket ParseWire(const std::string& Wire) {
  TTextPacket p;
  const size_t l1 = Wire.find("\r\n");
  const size_t l2 = l1 == std::string::npos ? l1 : Wire.find("\r\n", l1 + 2);
  if (l2 == std::string::npos) return p;
  p.Cmd = Wire.substr(0, Wire.find(' '));
  p.Heads = ParseJson(Wire.substr(l1 + 2, l2 - l1 - 2));
  p.Content = Wire.substr(l2 + 2);
  return p;
}

/// The content of a "MsgSvrSend": receivers one a line, the message's wire text, offline-only.
std::string SendContent(const std::string& Receivers, const std::string& Wire, bool OfflineOnly) {
  auto s = TRef<TSharedMemory>::Adopt(new TSharedMemory());
  WriteStreamString(*s, Receivers);
  WriteStreamString(*s, Wire);
  WriteStreamBool(*s, OfflineOnly);
  return s->ToString();
}

struct TUser {
  std::string Name, Password;
  std::unique_ptr<TImClient> Im;
  int Sn = 0;
};

class MessageRoad : public testing::Test {
 protected:
  void SetUp() override {
    FKeys = InstallTestKeys(FKeysDir.path());
    CreateTestDatabase(kDb);
    RunTestSql(kDb,
               "INSERT INTO employee (userid, username, password, realname) VALUES (1001, 'alice', '" + MD5String("alice-pw") +
                   "', 'Alice'), (1002, 'bob', '" + MD5String("bob-pw") + "', 'Bob'), (1003, 'carol', '" + MD5String("carol-pw") +
                   "', 'Carol');"
                   "INSERT INTO deptemp (userid, deptid, companyid) VALUES (1001, 'd1', 1), (1002, 'd1', 1), (1003, 'd1', 1);");
    FDbForward = std::make_unique<TForwarder>(TestDbServer().Port);
  }

  void StartServer(bool ToFile) {
    FServer = std::make_unique<TServerProgram>(ORV_SERVER_PROGRAM, ORV_TESSALOY_LIBRARY, FKeys);
    FServer->WriteFile("config.ini", "[router]\nport=" + std::to_string(FRouter) + "\n[imserver]\nip=127.0.0.1\nport=" +
                                         std::to_string(FIm) + "\n[PresenceServer]\nport=" + std::to_string(FreeTcpPort()) +
                                         "\n[DataBaseMainServer]\nip=127.0.0.1\nport=" + std::to_string(FreeTcpPort()) +
                                         "\n[GroupChatServer]\nip=127.0.0.1\nport=" + std::to_string(FreeTcpPort()) +
                                         "\n[DataServer]\nport=" + std::to_string(FData) +
                                         "\nOfflineMessageToFile=" + (ToFile ? "1" : "0") + "\n" + FileServicesConfig());
    const TTestDbServer& s = TestDbServer();
    FServer->WriteFile("db.ini", "[Database]\nHost=127.0.0.1\nPort=" + std::to_string(FDbForward->Port()) +
                                     "\nUID=root\nDatabase=" + kDb + "\nDataBaseType=MySQL\nPWDecrypt=0\nPassword=" + s.Password +
                                     "\n");
    FServer->Start();
    ASSERT_TRUE(FServer->WaitStarted()) << FServer->Log();
  }

  /// Logged in (and registered unless Register is false) through Port.
  void Login(TUser& U, int Port, bool Register = true) {
    ASSERT_TRUE(WaitFor(
        [&] {
          U.Im = TImClient::Connect(Port);
          return U.Im && U.Im->Login(U.Name, U.Password) > 0 && (!Register || U.Im->Register() == 0);
        },
        20000));
    U.Sn = 0;
  }

  /// A "MsgSvrSend" from U through its main server.
  void Send(TUser& U, const std::string& MsgId, const std::string& Receivers, const std::string& Wire, bool OfflineOnly = false) {
    const std::string request = TextPacketBytes("MsgSvrSend",
                                                TJson{{"_MSGID", MsgId},
                                                      {"_MSGSND", "1001"},
                                                      {"Transaction-Id", "T-" + MsgId},
                                                      {"Transaction-Type", "Request"},
                                                      {"Request-Session", {{"tag", MsgId}}}},
                                                SendContent(Receivers, Wire, OfflineOnly));
    U.Im->SendMsg(TJson{{"Bodys", {"SystemMessageServer"}}}, request);
  }
  void Confirm(TUser& U, const std::string& MsgId, const std::string& Usr) {
    U.Im->SendMsg(TJson{{"Bodys", {"SystemMessageServer"}}},
                  TextPacketBytes("MsgConfirm", TJson{{"USR", Usr}, {"_MSGID", MsgId}}));
  }
  /// The next packet the message service sent U (the content of a "MSG" from it).
  std::optional<TTextPacket> FromService(TUser& U, int Ms = 10000) {
    auto m = U.Im->Peer->ReadPacketOf("MSG", Ms);
    if (!m) return std::nullopt;
    EXPECT_EQ(JsonText(m->Heads, "From"), "SystemMessageServer");
    TTextPacket p = ParseWire(m->Content);
    p.Content = m->Content;  // the whole wire text, for byte comparisons
    return p;
  }

  /// A client of the dynamic data service, validated with U's next ticket by its first packet.
  std::unique_ptr<TTextPacketClient> DataClient(TUser& U, const std::string& Cmd, TJson Heads, const std::string& Content = {}) {
    auto c = TTextPacketClient::Connect(FData);
    if (!c) return nullptr;
    ++U.Sn;
    Heads["Ticket_Promulgator"] = U.Im->ServerName;
    Heads["Ticket_ID"] = U.Im->Challenge;
    Heads["Ticket_Psw"] = TImClient::Ticket(MD5String(U.Password), U.Sn);
    Heads["Ticket_SN"] = U.Sn;
    c->SendPacket(Cmd, Heads, Content);
    return c;
  }
  /// U's waiting messages (wire texts), asking as uid AsUid.
  TJson PickUp(TUser& U, int AsUid) {
    auto c = DataClient(U, "GetOfflineMsg", TJson{{"uid", AsUid}, {"Transaction-Id", "p"}, {"Transaction-Type", "Request"}});
    if (!c) return TJson();
    auto r = c->ReadPacketOf("Response", 15000);
    if (!r) return TJson();
    EXPECT_EQ(JsonInt(r->Heads, "ResponseNo"), 200);
    EXPECT_EQ(JsonText(r->Heads, "Transaction-Id"), "p");
    return ParseJson(r->Content);
  }
  void ConfirmOffline(TUser& U, const std::vector<std::string>& Ids) {
    auto c = DataClient(U, "ConfirmOfflineMsg", TJson{{"uid", std::stoi(U.Im ? std::to_string(U.Im->UserId) : "0")}},
                        JsonToAscii(TJson(Ids)));
    ASSERT_TRUE(c);
    // Sent and handled once the next request on the connection is answered.
    c->SendPacket("GetOfflineMsg", TJson{{"uid", U.Im->UserId}});
    ASSERT_TRUE(c->ReadPacketOf("Response", 15000));
  }
  /// Waits until U's pick-up holds N messages.
  TJson WaitPickUp(TUser& U, size_t N, int Ms) {
    TJson got;
    WaitFor(
        [&] {
          got = PickUp(U, U.Im->UserId);
          if (got.is_array() && got.size() >= N) return true;
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
          return false;
        },
        Ms);
    return got;
  }

  TempDir FKeysDir;
  std::string FKeys;
  std::unique_ptr<TForwarder> FDbForward;
  const int FRouter = FreeTcpPort(), FIm = FreeTcpPort(), FData = FreeTcpPort();
  std::unique_ptr<TServerProgram> FServer;
  TUser A{"alice", "alice-pw", nullptr, 0}, B{"bob", "bob-pw", nullptr, 0}, C{"carol", "carol-pw", nullptr, 0};
};

std::string Wire(const std::string& Text) {
  return TextPacketBytes("MSG", TJson{{"_MSGSND", "1001"}, {"n", "\xe4\xbd\xa0"}}, Text);
}

TEST_F(MessageRoad, AcknowledgedDeliveryEndToEnd) {
  ASSERT_NO_FATAL_FAILURE(StartServer(false));
  ASSERT_NO_FATAL_FAILURE(Login(A, FIm));
  ASSERT_NO_FATAL_FAILURE(Login(C, FIm));
  TForwarder bRoad(FIm);
  ASSERT_NO_FATAL_FAILURE(Login(B, bRoad.Port()));

  // m1 to B and C as a Request: acknowledged, delivered to both; B confirms.
  const auto start = std::chrono::steady_clock::now();
  Send(A, "m1", "1002\r\n1003\r\n", Wire("one"));
  auto ack = FromService(A);
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->Cmd, "MsgAck");
  EXPECT_EQ(JsonText(ack->Heads, "_MSGID"), "m1");
  EXPECT_EQ(JsonText(ack->Heads, "Transaction-Id"), "T-m1");
  EXPECT_EQ(JsonText(ack->Heads, "Transaction-Type"), "Response");
  auto atB = FromService(B), atC = FromService(C);
  ASSERT_TRUE(atB && atC);
  EXPECT_EQ(atB->Content, Wire("one"));
  EXPECT_EQ(atC->Content, Wire("one"));
  Confirm(B, "m1", "1002");
  // C confirms for B as well: a user confirms only for itself.
  Confirm(C, "m1", "1002");

  // Another sender's name in the message's "_MSGSND" becomes the real sender's.
  const std::string forged = TextPacketBytes("MSG", TJson{{"_MSGSND", "1003"}}, "forged");
  Send(A, "m2", "1003", forged);
  auto atC2 = FromService(C);
  ASSERT_TRUE(atC2);
  EXPECT_EQ(JsonText(atC2->Heads, "_MSGSND"), "1001");
  Confirm(C, "m2", "1003");
  // A duplicate of a held id is dropped (no second ack, no second copy).
  Send(A, "m1", "1003", Wire("dup"));
  // Offline-only: nothing now, stored at once, still acknowledged.
  Send(A, "m3", "1003", Wire("later"), true);
  // Not UTF-8: delivered live, neither acknowledged nor stored. Services are no receivers.
  const std::string latin = TextPacketBytes("MSG", TJson::object(), "caf\xe9");
  Send(A, "m4", "1003\r\nSystemLoginServer", latin);
  std::vector<std::string> acks;
  for (int i = 0; i < 3; ++i)
    if (auto p = FromService(A, 3000)) acks.push_back(JsonText(p->Heads, "_MSGID"));
  EXPECT_EQ(acks, (std::vector<std::string>{"m2", "m3"}));
  auto atC4 = FromService(C);
  ASSERT_TRUE(atC4);
  EXPECT_EQ(atC4->Content, latin);

  // B vanishes without FIN; m5 to B is never confirmed.
  bRoad.Stall();
  Send(A, "m5", "1002", Wire("while away"));
  ASSERT_TRUE(FromService(A));

  // After 20 s: C's copy of m1 alone (and m3) waits; B has m5.
  TJson atCStored = WaitPickUp(C, 2, 40000);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(atCStored, (TJson{Wire("one"), Wire("later")})) << "oldest first";
  ASSERT_NO_FATAL_FAILURE(Login(B, FIm, false));  // again, directly
  TJson atBStored = WaitPickUp(B, 1, 30000);
  ASSERT_EQ(atBStored, TJson{Wire("while away")}) << "byte for byte what B would have got live";
  EXPECT_EQ(PickUp(B, 1003), atBStored) << "asking with C's uid gives B's own";
  ConfirmOffline(B, {"m5"});
  EXPECT_EQ(PickUp(B, 1002), TJson::array());
  ConfirmOffline(C, {"m1", "m3"});
  EXPECT_EQ(PickUp(C, 1003), TJson::array());

  // The database away across the time-out and back 30 s later: stored once all the same.
  FDbForward->Down();
  Send(A, "m6", "1003", Wire("db away"));
  ASSERT_TRUE(FromService(A));
  ASSERT_TRUE(FromService(C));
  ASSERT_TRUE(WaitFor([&] { return FServer->Log().find("m6 not stored; retrying") != std::string::npos; }, 40000));
  std::this_thread::sleep_for(std::chrono::seconds(30));  // the outage itself
  FDbForward->Up();
  EXPECT_EQ(WaitPickUp(C, 1, 90000), TJson{Wire("db away")});
  EXPECT_NE(FServer->Log().find("m6 stored after retrying"), std::string::npos);
  ConfirmOffline(C, {"m6"});

  // SIGTERM while m7 is held: stored before the process ends.
  Send(A, "m7", "1003", Wire("at exit"));
  ASSERT_TRUE(FromService(A));
  EXPECT_EQ(FServer->Stop(), 0);
  const std::string log = FServer->Log();
  EXPECT_EQ(log.find("lost"), std::string::npos);
  for (const char* secret : {"alice-pw", "bob-pw", "carol-pw"}) EXPECT_EQ(log.find(secret), std::string::npos);

  // In file mode: m7 (a row) is picked up, m8 goes to a file; confirmation removes both.
  ASSERT_NO_FATAL_FAILURE(StartServer(true));
  ASSERT_NO_FATAL_FAILURE(Login(A, FIm));
  ASSERT_NO_FATAL_FAILURE(Login(C, FIm));
  Send(A, "m8", "1003", Wire("filed"), true);
  ASSERT_TRUE(FromService(A));
  EXPECT_EQ(WaitPickUp(C, 2, 20000), (TJson{Wire("at exit"), Wire("filed")}));
  EXPECT_TRUE(std::filesystem::exists(FServer->File("data/OfflineMsg/m8")));
  ConfirmOffline(C, {"m7", "m8"});
  EXPECT_EQ(PickUp(C, 1003), TJson::array());
  EXPECT_FALSE(std::filesystem::exists(FServer->File("data/OfflineMsg/m8")));

  // SIGTERM in file mode while m9 is held: its file is written before the process ends.
  Send(A, "m9", "1003", Wire("filed at exit"));
  ASSERT_TRUE(FromService(A));
  ASSERT_TRUE(FromService(C));
  EXPECT_EQ(FServer->Stop(), 0);
  EXPECT_EQ(FServer->Log().find("lost"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(FServer->File("data/OfflineMsg/m9")));
  FServer->Start();
  ASSERT_TRUE(FServer->WaitStarted()) << FServer->Log();
  ASSERT_NO_FATAL_FAILURE(Login(C, FIm));
  EXPECT_EQ(WaitPickUp(C, 1, 20000), TJson{Wire("filed at exit")});
  ConfirmOffline(C, {"m9"});
  EXPECT_EQ(PickUp(C, 1003), TJson::array());
  EXPECT_FALSE(std::filesystem::exists(FServer->File("data/OfflineMsg/m9")));
  EXPECT_EQ(FServer->Stop(), 0);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  InstallTestEnvironment();
  return RUN_ALL_TESTS();
}
