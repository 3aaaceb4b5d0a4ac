// The session, transactions, cache, ticket heads and the full start-up, on the main thread
// against the scripted loopback server.
#include <gtest/gtest.h>

#include <memory>

#include "ConsoleTestUtil.h"
#include "RequestTestUtil.h"
#include "ScriptedServer.h"
#include "base/Digest.h"
#include "console/net/IMNetPacketMessage.h"
#include "console/net/IMSession.h"
#include "console/net/IMSessionGlobals.h"
#include "console/net/IMTransaction.h"
#include "console/net/ImCache.h"
#include "console/net/NetConnector.h"
#include "console/net/NetMessageBox.h"
#include "console/net/NetMessageEngine.h"
#include "console/net/NetUDTEngine.h"
#include "console/net/NetUDTSocket.h"
#include "console/net/NetWorkEngine.h"
#include "sys/SharedMemory.h"

using namespace corlane;

namespace {

TConsoleNetSettings SessionSettings() {
  TConsoleNetSettings s = TestSettings();
  s.UdtLoopback = true;
  return s;
}

// Records what a session raises, so a test can compare the order of events as plain strings. The
// handlers capture this, so the log must outlive every event of the bound session; the tests close
// the session before their log goes out of scope.
struct TSessionLog {
  std::vector<std::string> Events;
  std::vector<TRef<TIMPacket>> Packets;
  void Bind(TIMSession& S) {
    S.Events.OnSessionClosed = [this](TIMSession*) { Events.push_back("closed"); };
    S.Events.OnSessionClosing = [this](TIMSession*, int) { Events.push_back("closing"); };
    // The code becomes part of the text, so error code 2 is compared as "error 2".
    S.Events.OnSessionError = [this](TIMSession*, int c) { Events.push_back("error " + std::to_string(c)); };
    S.Events.OnSessionOpened = [this](TIMSession*) { Events.push_back("opened"); };
    // The packet is shared into the log so that the test can still read it after the handler has
    // returned.
    S.Events.OnSessionPacket = [this](TIMSession*, TIMPacket* p) { Packets.push_back(TRef<TIMPacket>::Share(p)); };
  }
};

class ConsoleSession : public ::testing::Test {
 protected:
  // Runs after the locals of the test body are gone. The runtime and the server are reset by hand
  // because the live counts below are only meaningful once both are destroyed, which the fixture's
  // own destructor would do too late.
  void TearDown() override {
    rt.reset();
    server.reset();
    ExpectNothingLive();
    EXPECT_EQ(TNetUDTSocket::LiveCount(), 0);
  }
  std::unique_ptr<TConsoleNetRuntime> rt = std::make_unique<TConsoleNetRuntime>(SessionSettings(), false);
  std::unique_ptr<TScriptedServer> server = std::make_unique<TScriptedServer>();
};

TEST(ConsoleStartup, OnlyEngineMakesNeitherCacheNorSessionNorRunsUDT) {
  {
    // The inner block ends this runtime before the second one starts, as IMSession() and
    // IMTransactionManager() are reached globally.
    TConsoleNetRuntime rt(SessionSettings(), true);
    EXPECT_EQ(rt.Cache(), nullptr);
    EXPECT_EQ(rt.Session(), nullptr);
    // Port 0 here means that UDT has not been started; the full start-up below must give a real
    // port.
    EXPECT_EQ(rt.Engine().UDTEngine()->UdpPort(), 0);
    EXPECT_NE(IMTransactionManager(), nullptr);
  }
  TConsoleNetRuntime rt(SessionSettings(), false);
  EXPECT_NE(rt.Cache(), nullptr);
  EXPECT_NE(IMSession(), nullptr);
  EXPECT_NE(rt.Engine().UDTEngine()->UdpPort(), 0);
  EXPECT_FALSE(rt.Engine().UDTEngine()->Settings().AllowRelay);
}

TEST_F(ConsoleSession, SendsMSGWithTheWholePacketAndClosesQuietly) {
  TIMSession& s = *IMSession();
  TSessionLog log;
  log.Bind(s);
  TRef<TIMPacket> p = TRef<TIMPacket>::Adopt(new TIMPacket());
  p->SetCmd("P2P");
  // Were this message queued instead of dropped, the server would see two requests further down,
  // where exactly one is expected.
  s.SendMessage("7", p.get());  // no connection: nothing
  s.Open();
  s.Connect("127.0.0.1", server->Port());
  ASSERT_TRUE(WaitForEvents([&] { return s.Connected(); }));
  auto* content = new TSharedMemory();
  content->Write(std::string_view("{\"a\":1}"));
  p->SetContent(content);  // adopted
  s.SendMessage("7", p.get());
  ASSERT_TRUE(WaitForEvents([&] { return log.Packets.size() == 1; }));
  const std::vector<TJson> seen = server->Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["Bodys"], TJson::array({"7"}));
  EXPECT_EQ(seen[0]["groups"], TJson::array());
  EXPECT_EQ(seen[0]["Flag"], 0);
  EXPECT_EQ(seen[0]["From"], "0");
  TIMPacket* answer = log.Packets[0].get();
  EXPECT_EQ(JsonText(answer->Heads(), "Cmd"), "MSG");
  // The echoed content is the whole packet as on the wire.
  const std::string whole = answer->Content()->ToString();
  // rfind with position 0 matches at the start only, so this checks that the packet begins with
  // its command line.
  EXPECT_EQ(whole.rfind("P2P 7\r\n", 0), 0u) << whole;
  EXPECT_NE(whole.find("\"From\":\"0\""), std::string::npos);
  // The JSON content is 7 characters long and must be the very end of the packet, with nothing
  // after it.
  EXPECT_EQ(whole.substr(whole.size() - 7), "{\"a\":1}");
  s.Close();
  // With a live connection Close finishes later through the event loop, so the test waits before
  // it checks the order of events.
  ASSERT_TRUE(WaitForEvents([&] { return !s.Active(); }));
  EXPECT_EQ(log.Events, (std::vector<std::string>{"opened", "closing", "closed"}));
  EXPECT_FALSE(s.Connected());
}

TEST_F(ConsoleSession, ALostConnectionAndAFailedConnectAreErrors) {
  TIMSession& s = *IMSession();
  TSessionLog log;
  log.Bind(s);
  s.Open();
  s.Connect("127.0.0.1", server->Port());
  ASSERT_TRUE(WaitForEvents([&] { return s.Connected(); }));
  server->Stop();
  // The first event is "opened", the second the error for the lost connection.
  ASSERT_TRUE(WaitForEvents([&] { return log.Events.size() == 2; }));
  EXPECT_EQ(log.Events.back(), "error 2");
  // The session stays open after an error, so Connect may be called again without another Open.
  s.Connect("127.0.0.1", server->Port());  // nobody listens now
  ASSERT_TRUE(WaitForEvents([&] { return log.Events.size() == 3; }));
  EXPECT_EQ(log.Events.back(), "error 1");
  EXPECT_EQ(s.TaskCount(), 0u);
  // Without a connection Close ends at once.
  s.Close();
  // No events are run between Close and this check, so "closed" has to be raised inside the call
  // itself.
  EXPECT_EQ(log.Events.back(), "closed");
  EXPECT_FALSE(s.Active());
}

TEST_F(ConsoleSession, RequestsCarryTicketHeadsOnlyForASessionUser) {
  // The ticket is in place for both requests; only the user ID changes between them, so it alone
  // decides whether the heads are added.
  SetSessionTicket("TICKETTEXT", "tid", "issuer");
  // The password is the MD5 of the ticket text followed directly by the serial number in decimal,
  // here "TICKETTEXT12".
  EXPECT_EQ(MakeTicketPassword(12), MD5String("TICKETTEXT12"));
  TTestPage page;
  page.Send("GetID", TJson::object(), server->Port(), 30000, "");
  ASSERT_TRUE(WaitForEvents([&] { return page.Answers.size() == 1; }));
  SetSessionUserID(5);
  page.Send("GetID", TJson::object(), server->Port(), 30000, "");
  ASSERT_TRUE(WaitForEvents([&] { return page.Answers.size() == 2; }));
  SetSessionUserID(0);
  const std::vector<TJson> seen = server->Seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[0].contains("Ticket_SN"));
  // The serial number is read back from the request instead of being assumed, and the password is
  // then recomputed from it.
  const int sn = seen[1]["Ticket_SN"].get<int>();
  EXPECT_EQ(seen[1]["Ticket_Promulgator"], "issuer");
  EXPECT_EQ(seen[1]["Ticket_ID"], "tid");
  EXPECT_EQ(seen[1]["Ticket_Psw"], MD5String("TICKETTEXT" + std::to_string(sn)));
  EXPECT_EQ(NextTicketSN(), sn + 1);
  // The ticket is process-wide state, so it is emptied again for the tests that follow.
  SetSessionTicket("", "", "");
  EXPECT_EQ(MapNatHost("10.1.2.3"), "10.1.2.3");
}

TEST_F(ConsoleSession, TransactionsExpireAndResponsesAreRouted) {
  int64_t now = 0;
  // The manager reads its time from now, so the expiry is driven by setting the variable and
  // calling CheckTimeOuts by hand.
  TIMTransactionManager m(rt->Engine().MessageEngine(), 0, [&] { return now; });
  std::vector<std::string> got;
  TIMTransaction t(nullptr, &m);
  t.OnReponse = [&](TIMTransaction*, TIMPacket* p) { got.push_back(p ? p->Cmd() : "nil"); };
  t.Wait(1000);
  // A wait of 1000 begun at 0 is still running at exactly 1000 and expires at 1001; the expiry
  // reaches OnReponse as a nil packet.
  now = 1000;
  m.CheckTimeOuts();
  EXPECT_TRUE(got.empty());
  now = 1001;
  m.CheckTimeOuts();
  EXPECT_EQ(got, std::vector<std::string>{"nil"});
  EXPECT_FALSE(t.Waiting());

  std::vector<std::string> unclaimed;
  m.OnUnclaimedTransactionPacket = [&](void*, TIMPacket* p) { unclaimed.push_back(p->Cmd()); };
  // Builds a response addressed to an ID. The returned reference owns the packet, and as a
  // temporary it lives until the end of the full expression, long enough for the filter call.
  auto response = [](const std::string& cmd, const std::string& id) {
    auto* p = new TIMPacket();
    p->SetCmd(cmd);
    p->SetTransactionType(TNetTransactionType::taResponse);
    p->SetTransactionID(id);
    return TRef<TIMPacket>::Adopt(p);
  };
  // A request is not a response.
  TRef<TIMPacket> request = response("Req", t.ID());
  request->SetTransactionType(TNetTransactionType::taRequest);
  EXPECT_FALSE(m.FilterTransactionPacket(request.get()));
  // The transaction's own id.
  EXPECT_TRUE(m.FilterTransactionPacket(response("ToTransaction", t.ID()).get()));
  // The transaction stopped waiting when it expired, yet a response with its ID is still routed to
  // it.
  EXPECT_EQ(got.back(), "ToTransaction");
  // A box: a JSON value as message 3, else the packet as message 0 (and unclaimed).
  TNetMessageBox box(rt->Engine().MessageEngine());
  std::vector<int> messages;
  TJson value;
  box.OnMessage = [&](TNetMessageBox*, int n, TNetMessage* d) {
    messages.push_back(n);
    if (auto* pm = dynamic_cast<TIMNetPacketMessage*>(d)) {
      EXPECT_EQ(pm->Packet->Cmd(), "ToBox");
    }
    // The handler owns the message it is given and must dispose of it, whatever its type.
    TNetMessage::Dispose(d);
  };
  box.OnSuperObject = [&](TNetMessageBox*, const TJson& v) {
    messages.push_back(3);
    value = v;
  };
  TRef<TIMPacket> withObject = response("ToBoxJson", box.ID());
  withObject->SetTransactionContentObject(TJson{{"k", 1}});
  EXPECT_TRUE(m.FilterTransactionPacket(withObject.get()));
  EXPECT_TRUE(m.FilterTransactionPacket(response("ToBox", box.ID()).get()));
  // A response is consumed, with true returned, even when its ID belongs to nobody; it then shows
  // up only as unclaimed.
  EXPECT_TRUE(m.FilterTransactionPacket(response("Nobody", "{no box}").get()));
  ASSERT_TRUE(WaitForEvents([&] { return messages.size() == 2; }));
  EXPECT_EQ(messages, (std::vector<int>{3, 0}));
  EXPECT_EQ(value, (TJson{{"k", 1}}));
  EXPECT_EQ(unclaimed, (std::vector<std::string>{"ToBox", "Nobody"}));
}

TEST(ConsoleCache, ValuesLiveTheirTime) {
  int64_t now = 100;
  // With the clock starting at 100, the second SetCache replaces the first value and runs until
  // 5100. At 4100 the value is still there; at exactly 5100 it is gone, unlike a transaction,
  // which survives its exact limit.
  TImCache c([&] { return now; });
  c.SetCache("a", TJson{{"v", 1}}, 5000);
  c.SetCache("a", TJson{{"v", 2}}, 5000);
  EXPECT_EQ(c.Count(), 1u);
  now += 4000;
  EXPECT_EQ(c.getCache("a"), (TJson{{"v", 2}}));
  now += 1000;
  EXPECT_TRUE(c.getCache("a").is_null());
  EXPECT_EQ(c.Count(), 0u);
  // A key that was never set reads the same as an expired one, as a null JSON value.
  EXPECT_TRUE(c.getCache("b").is_null());
}

TEST_F(ConsoleSession, UdtConnectAnswersWithAConnectionOrNil) {
  // Declared before the engine, whose thread may still accept while the engine goes.
  std::atomic<int> accepted{0};
  TNetUDTEngineSettings ps;
  ps.Loopback = true;
  TNetUDTEngine peer(nullptr, ps);
  // The counter is atomic because this handler may run on the engine's thread. The handler owns
  // the accepted socket, so it closes it and releases its reference.
  peer.OnUDTSocketAccept = [&](void*, TNetUDTSocket* S, TNetSocketType, const std::string&) {
    ++accepted;
    TNetUDTSocket::CloseSocket(S);
    S->Release();
  };
  ASSERT_TRUE(peer.Run(0));
  TNetMessageBox box(rt->Engine().MessageEngine());
  std::vector<TNetUDTSocket*> results;
  box.OnMessage = [&](TNetMessageBox*, int n, TNetMessage* d) {
    EXPECT_EQ(n, NetMsg::UdtConnect);
    auto* m = dynamic_cast<TNetUdtConnectMessage*>(d);
    // Taking the socket out moves it to the test before the message is disposed of; a failed
    // connect is kept as nullptr.
    results.push_back(m ? m->TakeSocket() : nullptr);
    TNetMessage::Dispose(d);
  };
  rt->Engine().Connector().UdtConnect(box.ID(), peer.UDTEngineID(), "127.0.0.1", peer.UdpPort(), false, "", 0);
  // A host that cannot be parsed still has to produce one answer, otherwise the wait below would
  // never see two results.
  rt->Engine().Connector().UdtConnect(box.ID(), 1, "not an address", 9, false, "", 0);
  ASSERT_TRUE(WaitForEvents([&] { return results.size() == 2; }));
  int live = 0;
  // The two answers may come in either order, so the loop counts live sockets instead of relying
  // on positions. Each one is closed and released here because TearDown expects no UDT socket to
  // be left.
  for (TNetUDTSocket* s : results) {
    if (!s) continue;
    ++live;
    EXPECT_TRUE(s->Established());
    TNetUDTSocket::CloseSocket(s);
    s->Release();
  }
  EXPECT_EQ(live, 1);
}

}  // namespace
