// The service base: devices through the router, the ticket check of client connections,
// and the environment helpers.
#include <gtest/gtest.h>

#include "RouterRig.h"
#include "Sockets.h"
#include "TempDir.h"
#include "TestEnvironment.h"
#include "TextPacketClient.h"
#include "WaitFor.h"
#include "config/PubConfiger.h"
#include "packet/IMHeads.h"
#include "packet/IMPacket.h"
#include "packet/IMServerPacketIO.h"
#include "packet/PacketText.h"
#include "router/IMDoMainRouter.h"
#include "service_base/IMAppServerBaseEx.h"
#include "service_base/imServerEntironment.h"
#include "sys/OwnerGate.h"

// Initialised before main, so the environment is installed before gtest runs the first test.
static auto* const kEnv = InstallTestEnvironment({.WatchInterval = 100});

namespace {

/// Stands in for the main IM server that issued the tickets: "good" is valid for user 4242,
/// "bad" is not, "silent" gets no answer.
class TPromulgatorStub : public TIMDeviceBase {
 public:
  TPromulgatorStub(int Port, const std::string& Name)
      : TIMDeviceBase("127.0.0.1", Port, Name, "stub-" + Name, &TestEngine(), NewJsonArray()) {
    StartRouterDevice();
  }
  // Stops the device while Asked and the DoRouterPacket override still exist; once this body ends,
  // only the base class is left to take a router packet.
  ~TPromulgatorStub() override { StopRouterDevice(); }
  std::atomic<int> Asked{0};
  /// Sends a forged answer for Session to the service.
  void Answer(const std::string& To, const TJson& Session, int Result, int UserId) {
    auto a = TRef<TIMPacket>::Adopt(new TIMPacket(true));
    a->SetCmd("TicketValidateResult");
    a->Heads()[kHeadRequestSession] = Session;
    a->Heads()["result"] = Result;
    a->Heads()["UserId"] = UserId;
    SendPacket(To, a.get());
  }

 protected:
  void DoRouterPacket(TIMPacket* packet) override {
    if (packet->Cmd() != "TicketValidate") return;
    // Counted before the ticket is looked at, so refused and unanswered checks count as well.
    ++Asked;
    const TJson& h = packet->Heads();
    const std::string ticket = JsonText(h, "Ticket");
    if (ticket == "silent") return;
    // UID and SN must match the Ticket_ID and Ticket_SN that TicketHeads sets, so a check succeeds
    // only if the service passes both on, not just the ticket text.
    const bool good = ticket == "good" && JsonText(h, "UID") == "key-1" && JsonInt(h, "SN") == 7;
    // The session goes back as it came, because the service uses it to find the connection the
    // answer is for.
    Answer(packet->From(), h.contains(kHeadRequestSession) ? h[kHeadRequestSession] : TJson(), good ? 0 : -1, good ? 4242 : -1);
  }
};

/// A ticket-checked service: records each packet with the user id stored on its connection.
class TTicketService : public TIMAppServerBaseEx {
 public:
  struct TGot {
    std::string Cmd, Content;
    int32_t UserId;
  };
  explicit TTicketService(int RouterPort)
      : TIMAppServerBaseEx("127.0.0.1", RouterPort, {}, "TicketTest", "TicketSvc", &TestEngine()) {
    // Short enough that a client whose check gets no answer is closed well within the 8000 the
    // time-out test waits.
    SetTicketCheckTimeOut(1500);
  }
  ~TTicketService() override {
    // The connection handlers reach the service only through the gate, so it is shut before the
    // server and its connections are taken down.
    FGate->Shut();
    StopServer();
  }
  // Returns a copy made under the lock, so a test can index the result while further packets
  // arrive on engine threads.
  std::vector<TGot> Got() {
    std::lock_guard g(FGotLock);
    return FGot;
  }
  bool AfterRunCalled = false;

 protected:
  void DoTicketValidateResult(const TJson& Session, int32_t Result, int32_t UserId, const std::string& From) override {
    StdIOTicketCheckResult(Session, Result, UserId, From);
  }
  void AfterRun() override { AfterRunCalled = true; }
  void OnSocketAccept(void*, int S, TNetSocketType, const std::string&) override {
    auto* io = new TIMServerPacketIO(*FEventEngine, S, "ticket-client");
    // Each handler keeps its own share of the gate instead of a pointer to the service, so a late
    // callback still finds a live gate to ask.
    auto gate = FGate;
    // Runs when the heads are in and before the content is read, which lets the ticket decide
    // whether the content is accepted at all.
    io->OnIMPacketOnHeadsCheck = [gate, io](TIMPacket* p) { gate->With([&](TTicketService& s) { s.StdIOHeadsCheck(io, p); }); };
    io->OnIMPacket = [gate](TSvrNetIoHandler* sender, TIMPacket* p) {
      gate->With([&](TTicketService& s) {
        std::lock_guard g(s.FGotLock);
        s.FGot.push_back({p->Cmd(), p->Content()->ToString(), ValidatedUserId(sender)});
      });
      // Asks for the next packet only after this one is recorded, which keeps Got() in sending
      // order. Without this call a connection would deliver one packet and then fall silent.
      static_cast<TIMServerPacketIO*>(sender)->ReadPacketCmdAndHeads();
    };
    io->OnClose = [gate](TSvrNetIoHandler* sender) {
      gate->With([&](TTicketService& s) { s.RemoveConnection(sender->Guid()); });
    };
    // The handlers are set and the connection is listed before the first read starts, since
    // callbacks may come from the engine as soon as it does.
    AddConnection(io);
    io->ReadPacketCmdAndHeads();
  }

 private:
  std::shared_ptr<TOwnerGate<TTicketService>> FGate = TOwnerGate<TTicketService>::Create(*this);
  std::mutex FGotLock;
  std::vector<TGot> FGot;
};

/// A raw text client of the service.
class TTextClient : public TTextPacketClient {
 public:
  explicit TTextClient(int Port) : TTextPacketClient(ConnectTcp(Port)) {}
};

// ID and SN are fixed to the values TPromulgatorStub accepts, so the tests vary only the
// promulgator and the ticket.
TJson TicketHeads(const std::string& Promulgator, const std::string& Ticket) {
  return TJson{{"Ticket_Promulgator", Promulgator}, {"Ticket_ID", "key-1"}, {"Ticket_Psw", Ticket}, {"Ticket_SN", 7}};
}

class TicketCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Router = std::make_unique<TRouterRig>("TicketRouter", &TestEngine());
    Main = std::make_unique<TPromulgatorStub>(Router->Port(), "MainSrv-1");
    Service = std::make_unique<TTicketService>(Router->Port());
    ASSERT_TRUE(Service->Run("127.0.0.1", 0, "ticket"));
    ASSERT_TRUE(Service->AfterRunCalled);
    // A check travels from the service through the router to Main and back, so a client must not
    // connect before both devices are logged in.
    ASSERT_TRUE(WaitFor([&] { return Main->RouterDevice()->IsReady() && Service->RouterDevice()->IsReady(); }));
  }
  void TearDown() override {
    // The devices go before the router they are connected to.
    Service.reset();
    Main.reset();
    Router.reset();
  }
  std::unique_ptr<TRouterRig> Router;
  std::unique_ptr<TPromulgatorStub> Main;
  std::unique_ptr<TTicketService> Service;
};

// The content of 600000 bytes exceeds 524288, so it arrives whole only if the connection counts as
// checked before its content is read.
TEST_F(TicketCheckTest, ValidTicketLetsThePacketThroughWithItsUser) {
  TTextClient c(Service->ListenPort());
  const std::string content(600000, 'x');  // past the 512 KiB bound of an unchecked connection
  c.SendPacket("Upload", TicketHeads("MainSrv-1", "good"), content);
  ASSERT_TRUE(WaitFor([&] { return Service->Got().size() == 1; }));
  auto got = Service->Got()[0];
  EXPECT_EQ(got.Cmd, "Upload");
  EXPECT_EQ(got.Content, content);
  EXPECT_EQ(got.UserId, 4242);
  // Later packets need no new check.
  c.SendPacket("Next", NewJsonObject(), "abc");
  ASSERT_TRUE(WaitFor([&] { return Service->Got().size() == 2; }));
  EXPECT_EQ(Main->Asked.load(), 1);
}

TEST_F(TicketCheckTest, RefusedChecksCloseTheClient) {
  struct Case {
    const char* Promulgator;
    const char* Ticket;
    int Asked;
  } cases[] = {
      {"MainSrv-1", "bad", 1},  // invalid ticket
      {"1001", "good", 0},      // a user name as promulgator: nobody is asked
      {"", "good", 0},
  };
  for (const auto& k : cases) {
    // Main lives through all cases and its counter keeps growing, so each case compares the
    // difference: after the first case the counter is 1, yet the next two must add 0.
    const int before = Main->Asked.load();
    TTextClient c(Service->ListenPort());
    c.SendPacket("Cmd", TicketHeads(k.Promulgator, k.Ticket), "data");
    EXPECT_TRUE(c.ClosedWithoutData(5000)) << k.Promulgator << "/" << k.Ticket;
    EXPECT_EQ(Main->Asked.load() - before, k.Asked) << k.Promulgator;
  }
  EXPECT_TRUE(Service->Got().empty());
}

TEST_F(TicketCheckTest, NoAnswerClosesAfterTimeOutAndForgedAnswersAreIgnored) {
  TPromulgatorStub evil(Router->Port(), "Evil");
  ASSERT_TRUE(WaitFor([&] { return evil.RouterDevice()->IsReady(); }));
  TTextClient c(Service->ListenPort());
  c.SendPacket("Cmd", TicketHeads("MainSrv-1", "silent"), "data");
  // Once Main was asked, the check is pending, and the forged answer below meets a connection that
  // really waits for one.
  ASSERT_TRUE(WaitFor([&] { return Main->Asked.load() == 1; }));
  std::string guid;
  ASSERT_TRUE(WaitFor([&] {
    // Connections are added and removed on engine threads, so the list is read under the service's
    // lock. This client is the only one, hence index 0.
    Service->Lock();
    if (!Service->ConnectionList().empty()) guid = Service->ConnectionList()[0]->Guid();
    Service->Unlock();
    return !guid.empty();
  }));
  // Were it accepted, the connection would belong to user 1 and "Cmd" would show up in Got().
  evil.Answer("TicketSvc", TJson{{"IO", guid}}, 0, 1);  // not the promulgator asked
  EXPECT_TRUE(c.ClosedWithoutData(8000));
  EXPECT_TRUE(Service->Got().empty());
}

TEST(ServiceBase, NoRouterPortMeansNoDeviceAndNoListener) {
  TTicketService s(0);
  EXPECT_EQ(s.RouterDevice(), nullptr);
  EXPECT_TRUE(s.Run("", 0, "none"));
  EXPECT_TRUE(s.AfterRunCalled);
  EXPECT_EQ(s.ListenPort(), 0);
}

TEST(ServiceBase, EmptyDeviceNameLogsInUnderAGuid) {
  TRouterRig router("GuidRouter", &TestEngine());
  TPromulgatorStub stub(router.Port(), "");
  ASSERT_TRUE(WaitFor([&] { return stub.RouterDevice()->IsReady(); }));
  const std::string name = stub.RouterDevice()->RegisterDeviceName();
  // A GUID in braces: 32 hex digits, 4 hyphens and 2 braces make 38 characters.
  EXPECT_EQ(name.size(), 38u);
  EXPECT_EQ(name.front(), '{');
}

TEST(Environment, DomainsOfIdsAndNames) {
  EXPECT_EQ(DomainOfID(0x05ABCDEFu), 5u);
  EXPECT_EQ(DomainOfID(0x05000000u), 5u);
  // The domain is the top byte taken as unsigned: 0xFF gives 255, not -1, which means no domain.
  EXPECT_EQ(DomainOfID(0xFF000001u), 255u);
  // A name has a domain only with a single "@" followed by a number; "a@b@3" ends in a number but
  // has two, so it gives -1.
  struct Case {
    const char* Name;
    int32_t Domain;
  } cases[] = {{"SystemMessageServer@7", 7}, {"Svc", -1}, {"Svc@x", -1}, {"Svc@", -1}, {"a@b@3", -1}};
  for (const auto& k : cases) EXPECT_EQ(DomainOfName(k.Name), k.Domain) << k.Name;
  std::string text = "head:rest:more", head;
  CutFirst(text, ":", true, head);
  EXPECT_EQ(head, "head");
  EXPECT_EQ(text, "rest:more");
  text = "nosep";
  // With false the text stays as it is; with true the head and its separator are removed. Without
  // a separator the head is the whole text, so true leaves the text empty.
  CutFirst(text, ":", false, head);
  EXPECT_EQ(head, "nosep");
  EXPECT_EQ(text, "nosep");
  CutFirst(text, ":", true, head);
  EXPECT_EQ(text, "");
}

TEST(Environment, DefaultsWrittenBackAndDomainNames) {
  TempDir dir;
  TPubConfiger cfg;
  cfg.SetConfigFile(dir.file("config.ini"));
  LoadEnvironmentFrom(cfg);
  EXPECT_FALSE(IsDistributed());
  EXPECT_EQ(GetDomainID(), -1);
  // The fallback 99 differs from the expected -1, so the value can only come from what
  // LoadEnvironmentFrom wrote.
  EXPECT_EQ(cfg.GetInteger("Environment", "Domain", 99), -1);
  EXPECT_EQ(DomainName("SystemMessageServer"), "SystemMessageServer");
  SetEnvironment(true, 3);
  EXPECT_EQ(DomainName("SystemMessageServer"), "SystemMessageServer@3");
  int32_t d = 0;
  EXPECT_TRUE(IsLocalDomainID(0x03000010u, d));
  EXPECT_EQ(d, 3);
  // A name made of digits is read as an ID: 0x03000010 is "50331664", whose top byte is 3, the
  // domain set above.
  EXPECT_TRUE(IsLocalDomainName(std::to_string(0x03000010u), d));
  EXPECT_FALSE(IsLocalDomainName("Svc@4", d));
  // The domain found is handed out even when it is not the local one.
  EXPECT_EQ(d, 4);
  // The environment is shared by the whole process, so the defaults are put back for other tests.
  // The checks above are EXPECTs, which do not return early, so this line is reached even after a
  // failure.
  SetEnvironment(false, -1);
}

}  // namespace
