// The presence server in the process: real loopback links from agents (the real presence
// agent and raw frame clients), a router with test devices and agents, and a hand-driven
// clock and timer.
#include <gtest/gtest.h>

#include <atomic>

#include "FrameClient.h"
#include "RecordBytes.h"
#include "RouterRig.h"
#include "TestAgent.h"
#include "TestDevice.h"
#include "TestEnvironment.h"
#include "WaitFor.h"
#include "base/Digest.h"
#include "base/KeyStore.h"
#include "link/RouterCommands.h"
#include "packet/IMPacket.h"
#include "packet/PacketText.h"
#include "packet/ZipContent.h"
#include "presence/IMPresenceServer.h"
#include "presence_agent/IMPresence.h"
#include "presence_agent/IMPresenceAgent.h"
#include "records/IMRouterProtocol.h"
#include "records/NetParser.h"

static auto* const kEnv = InstallTestEnvironment({.WatchInterval = 100});

namespace {

using Cmd = TIMPresenceAgent;

// The tests compare stored streams with this result byte for byte, so a user's successive updates
// are told apart by the state number alone: state 1 and state 2 give different strings.
std::string PresenceBytes(const std::string& name, uint8_t state) {
  TIMPresence p;
  p.Name = name;
  p.StateStd = state;
  return RecordBytes([&](TSharedMemory& m) { WritePresenceToStream(p, m); });
}

// Gives a complete packet as text, ready to send or to embed in a frame. An empty Content sets
// none at all, which is how the requests that carry everything in their heads are built.
std::string PacketText(const std::string& Command, const TJson& Heads, const std::string& Content = {}) {
  auto p = TRef<TIMPacket>::Adopt(new TIMPacket(false));
  p->SetCmd(Command);
  p->SetHeads(Heads);
  if (!Content.empty()) p->SetContent(NewSharedMemory(Content));
  return RecordBytes([&](TSharedMemory& m) { p->WriteToStream(m); });
}

// The field order is the format itself: the requester, then the user names, then the group names.
// An empty array is still written, so the groups can be found when no users are asked for.
std::string StatesRequestContent(const std::string& requester, const TStringArray& users, const TStringArray& groups) {
  return RecordBytes([&](TSharedMemory& m) {
    WriteStreamString(m, requester);
    WriteStreamStringArray(m, users);
    WriteStreamStringArray(m, groups);
  });
}

// A presence agent's link played by hand.
struct TRawAgent {
  std::unique_ptr<TFrameClient> Link;
  std::optional<TCMDS2SLoginResult> Result;

  // Plays the client's half of the login: waits for the key query, answers with a ticket and a
  // name, then reads the verdict. Any step that fails returns early and leaves Result empty, so
  // callers must check Link, Result or LoggedIn() before going on.
  TRawAgent(int Port, const std::string& Name, bool RightKey = true) {
    Link = TFrameClient::Connect(Port);
    if (!Link) return;
    auto q = Link->ReadFrameOf(Cmd::CMDS2SKeyQuery, 8000);
    if (!q) return;
    TCMDS2SKeyQuery key;
    ReadCMDS2SKeyQuery(*q->HeadStream(), key);
    TCMDS2SKeyQueryReply r;
    // The right ticket is the MD5 of the server's key followed by the shared key text. The wrong
    // one hashes the server's key alone, so it is well formed but does not match.
    r.KeyTicket = RightKey ? MD5String(key.Key + KeyStore().Require(Keys::PresenceKeyText)) : MD5String(key.Key);
    r.ClientName = Name;
    Link->SendRecord(Cmd::CMDS2SKeyQueryReply, [&](TSharedMemory& m) { WriteCMDS2SKeyQueryReply(r, m); });
    // Reads nothing more after a wrong ticket, so that the test itself can check that the link
    // closes with no data on it.
    if (!RightKey) return;
    auto res = Link->ReadFrameOf(Cmd::CMDS2SLoginResult, 8000);
    if (!res) return;
    Result.emplace();
    ReadCMDS2SLoginResult(*res->HeadStream(), *Result);
  }
  // False both when no verdict came and when the server refused the name; a test that must tell
  // these apart looks at Result first.
  bool LoggedIn() const { return Result && Result->ret; }
  // Writes the name, the time, the byte length and then the raw stream. No reply is awaited, so a
  // test has to poll with WaitStored before relying on the update.
  void Update(const std::string& Name, TDateTime Time, const std::string& Stream) {
    Link->SendRecord(Cmd::CMDPresenceUpdate, [&](TSharedMemory& m) {
      WriteStreamString(m, Name);
      WriteStreamDouble(m, Time);
      WriteStreamInt(m, static_cast<int32_t>(Stream.size()));
      m.Write(Stream);
    });
  }
  void Remove(const std::string& Name, TDateTime Time) {
    Link->SendRecord(Cmd::CMDPresenceRemove, [&](TSharedMemory& m) {
      WriteStreamString(m, Name);
      WriteStreamDouble(m, Time);
    });
  }
  void Groups(const std::string& Name, const TStringArray& Groups) {
    Link->SendRecord(Cmd::CMDPresenceGroupUpdate, [&](TSharedMemory& m) {
      WriteStreamString(m, Name);
      WriteStreamStringArray(m, Groups);
    });
  }
};

class PresenceServerTest : public ::testing::Test {
 protected:
  // The router comes first because the server needs its port. Bind port 0 lets the system pick a
  // free one, which tests read back with BindPort() after Run. A failed assertion here keeps the
  // test body from running.
  void SetUp() override {
    Rig = std::make_unique<TRouterRig>("PresenceTest", &TestEngine());
    // The server's clock is the Ticks field, so time moves only when a test adds to it.
    Server = std::make_unique<TIMPresenceServer>(nullptr, [this] { return Ticks.load(); });
    Server->SetBindIP("127.0.0.1");
    Server->SetBindPort(0);
    Server->SetDomainPort(Rig->Port());
    // With the interval at 0 the tests drive the timer themselves, by calling TimerRound through
    // Rounds().
    Server->SetTimerInterval(0);
    ASSERT_TRUE(Server->Run("PresenceTest"));
    ASSERT_TRUE(WaitFor([&] { return Server->RouterDevice()->IsReady(); }));
  }
  // The reverse of SetUp: the server is connected to the rig's router and its clock reads this
  // fixture, so it goes first.
  void TearDown() override {
    Server.reset();
    Rig.reset();
  }

  // An absent user gives an empty string, so comparing with "" means "no presence". A stored
  // stream of zero length would look the same.
  std::string Stored(const std::string& Name) const {
    TRef<TSharedBuffer> b = Server->PresenceMap().Read_UsePresence(Name);
    return b ? std::string(reinterpret_cast<const char*>(b->buffer()), static_cast<size_t>(b->Size())) : std::string();
  }
  // Also serves as a fence: frames of one link are handled in order, so once a later update shows
  // up here, the earlier frames of that link have been dealt with.
  bool WaitStored(const std::string& Name, const std::string& Bytes) {
    return WaitFor([&] { return Stored(Name) == Bytes; });
  }
  // Sync() after the rounds lets the caller check Stored() at once, without polling.
  void Rounds(int n) {
    for (int i = 0; i < n; ++i) Server->TimerRound();
    Server->Sync();
  }

  /// The States-Response contents a test agent received so far, inflated.
  static std::vector<std::string> Responses(TTestAgent& Agent) {
    // Parses the agent's whole box again on each call, so the list only grows and callers compare
    // its size before and after a request. Compressed contents get the prefix "ZIP:", which lets a
    // test see which form was sent.
    std::vector<std::string> out;
    for (const auto& m : Agent.Box.Got()) {
      auto p = TRef<TIMPacket>::Adopt(StringToPacket(m.Content));
      if (!p || p->Cmd() != "States-Response") continue;
      std::string c = p->HasContent() ? p->Content()->ToString() : std::string();
      if (p->HeadsObject() && JsonText(*p->HeadsObject(), "Content-Encoding") == "ZIP") {
        std::string plain;
        EXPECT_TRUE(UnzipBytesBounded(c, 1 << 20, plain));
        c = "ZIP:" + plain;
      }
      out.push_back(c);
    }
    return out;
  }

  // Milliseconds. Atomic because the test thread changes it while the server may be reading it.
  std::atomic<uint32_t> Ticks{1000};
  std::unique_ptr<TRouterRig> Rig;
  std::unique_ptr<TIMPresenceServer> Server;
};

TEST_F(PresenceServerTest, AgentLoginKeyAndNames) {
  // A wrong key: closed without an answer.
  {
    TRawAgent wrong(Server->BindPort(), "{MAIN-A}", false);
    ASSERT_TRUE(wrong.Link);
    EXPECT_TRUE(wrong.Link->ClosedWithoutData(8000));
  }
  // A first agent logs in; a second of the same name is refused while the first lives, and
  // the first keeps its link; once the first has gone, the name is free again.
  auto first = std::make_unique<TRawAgent>(Server->BindPort(), "{MAIN-A}");
  ASSERT_TRUE(first->LoggedIn());
  EXPECT_EQ(first->Result->ClientName, "{MAIN-A}");
  // Times are in days, so 0.001 allows about 86 seconds of difference.
  EXPECT_NEAR(first->Result->ServerTime, Now(), 0.001);
  TRawAgent second(Server->BindPort(), "{MAIN-A}");
  ASSERT_TRUE(second.Result);
  EXPECT_FALSE(second.Result->ret);
  second.Link->Close();
  first->Link->SendFrame(Cmd::CMDKeepAlive, {});
  EXPECT_TRUE(first->Link->ReadFrameOf(Cmd::CMDKeepAliveReply, 8000));
  first.reset();
  std::unique_ptr<TRawAgent> third;
  // The server learns of the closed link in its own time, so a login may still be refused for a
  // while. Each try replaces the previous connection with a new one.
  ASSERT_TRUE(WaitFor([&] {
    third = std::make_unique<TRawAgent>(Server->BindPort(), "{MAIN-A}");
    return third->LoggedIn();
  }));
  // Frames of an agent that has not logged in close its connection.
  TFrameClient* none = nullptr;
  auto raw = TFrameClient::Connect(Server->BindPort());
  none = raw.get();
  // Reading the key query first proves the connection was accepted and is waiting for its ticket,
  // so the close that follows is the answer to the early frame.
  ASSERT_TRUE(none->ReadFrameOf(Cmd::CMDS2SKeyQuery, 8000));
  none->SendRecord(Cmd::CMDPresenceRemove, [](TSharedMemory& m) { WriteStreamString(m, "1001"); });
  EXPECT_TRUE(none->WaitClosed(8000));
  // Keep-alives are answered.
  third->Link->SendFrame(Cmd::CMDKeepAlive, {});
  EXPECT_TRUE(third->Link->ReadFrameOf(Cmd::CMDKeepAliveReply, 8000));
}

TEST_F(PresenceServerTest, UpdatesByTimeAndRemovalsByTheirAgent) {
  // Joins the presence servers' group, so it gets what this server sends to the other domains.
  TTestDevice other(Rig->Port(), "{PSVR-OTHER}", {RouterGroups::PresenceServerGroup});
  ASSERT_TRUE(other.WaitReady());
  TRawAgent a(Server->BindPort(), "{MAIN-A}");
  TRawAgent b(Server->BindPort(), "{MAIN-B}");
  ASSERT_TRUE(a.LoggedIn() && b.LoggedIn());
  const TDateTime t = 46000.5;
  a.Update("1001", t, PresenceBytes("1001", 1));
  ASSERT_TRUE(WaitStored("1001", PresenceBytes("1001", 1)));
  // Equal time replaces; an earlier one is dropped.
  a.Update("1001", t, PresenceBytes("1001", 2));
  ASSERT_TRUE(WaitStored("1001", PresenceBytes("1001", 2)));
  // This update is 2.4 hours older than the stored one. The update of 1002 behind it on the same
  // link is the fence: once 1002 is stored, the older one has been handled and 1001 can be checked
  // without waiting.
  a.Update("1001", t - 0.1, PresenceBytes("1001", 3));
  a.Update("1002", t, PresenceBytes("1002", 1));
  ASSERT_TRUE(WaitStored("1002", PresenceBytes("1002", 1)));
  EXPECT_EQ(Stored("1001"), PresenceBytes("1001", 2));
  // Each stored update went to the other domains as "DomainPNF".
  ASSERT_TRUE(WaitFor([&] { return other.Received("DomainPNF").size() == 3; }));
  EXPECT_EQ(JsonText(other.Received("DomainPNF")[0], "nm"), "1001");
  EXPECT_EQ(JsonText(other.Received("DomainPNF")[0], "PSvrID"), Server->ServerGuid());
  // Each one a whole packet: the stored stream as content, the update's time.
  std::vector<TRef<TIMPacket>> notices;
  for (const auto& m : other.Box.Got())
    if (auto p = TRef<TIMPacket>::Adopt(StringToPacket(m.Content)); p && p->Cmd() == "DomainPNF") notices.push_back(p);
  // Three notices: 1001 with state 1, 1001 with state 2, and 1002. The dropped update gave none,
  // so index 1 is the replacement made at equal time.
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_EQ(notices[1]->Content()->ToString(), PresenceBytes("1001", 2));
  EXPECT_EQ((*notices[1]->HeadsObject())["PTM"], t);
  EXPECT_EQ((*notices[1]->HeadsObject())["ol"], false);

  // A removal from another agent, or older than the stored presence, is ignored.
  b.Remove("1001", t + 1);
  b.Update("1006", t, PresenceBytes("1006", 1));
  ASSERT_TRUE(WaitStored("1006", PresenceBytes("1006", 1)));
  // Now the right agent but half a day too early, so only the time can be the reason. The update
  // of 1003 is the fence.
  a.Remove("1001", t - 0.5);
  a.Update("1003", t, PresenceBytes("1003", 1));
  ASSERT_TRUE(WaitStored("1003", PresenceBytes("1003", 1)));
  EXPECT_EQ(Stored("1001"), PresenceBytes("1001", 2));
  a.Remove("1001", t);
  ASSERT_TRUE(WaitStored("1001", ""));
  auto pnf = other.Received("DomainPNF");
  // Six in all: the first three, then 1006, 1003 and the removal of 1001. The two ignored removals
  // add nothing.
  ASSERT_TRUE(WaitFor([&] { return (pnf = other.Received("DomainPNF")).size() == 6; }));
  EXPECT_EQ(pnf.back()["ol"], true);
  EXPECT_EQ(pnf.back()["PTM"], t);
  {
    auto last = TRef<TIMPacket>::Adopt(StringToPacket(other.Box.Got().back().Content));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->GetContentSize(), 0);
  }

  // An agent's init stores what is not newer and names what is.
  b.Update("1004", t + 1, PresenceBytes("1004", 1));
  ASSERT_TRUE(WaitStored("1004", PresenceBytes("1004", 1)));
  // The init holds a count, then name, time, length and stream for each user. 1004 is stored at t
  // + 1 and offered at t, so it is kept and named in the reply; 1005 is unknown, so it is stored.
  b.Link->SendRecord(Cmd::CMDPresenceInit, [&](TSharedMemory& m) {
    WriteStreamInt(m, 2);
    for (const auto& [name, state] : {std::pair<std::string, uint8_t>{"1004", 2}, {"1005", 2}}) {
      const std::string s = PresenceBytes(name, state);
      WriteStreamString(m, name);
      WriteStreamDouble(m, t);
      WriteStreamInt(m, static_cast<int32_t>(s.size()));
      m.Write(s);
    }
  });
  auto reply = b.Link->ReadFrameOf(Cmd::CMDPresenceInitReply, 8000);
  ASSERT_TRUE(reply);
  auto h = reply->HeadStream();
  ASSERT_EQ(ReadStreamInt(*h), 1);
  EXPECT_EQ(ReadStreamString(*h), "1004");
  // No polling is needed here: the reply is sent once the entries have been handled.
  EXPECT_EQ(Stored("1005"), PresenceBytes("1005", 2));
  EXPECT_EQ(Stored("1004"), PresenceBytes("1004", 1));

  // A closed agent connection takes its users' presences along.
  // (They go one by one while the test reads: each is waited for.)
  a.Link->Close();
  ASSERT_TRUE(WaitStored("1002", ""));
  EXPECT_TRUE(WaitStored("1003", ""));
  // 1005 came over the other agent's link, which is still open, so it stays.
  EXPECT_EQ(Stored("1005"), PresenceBytes("1005", 2));
}

TEST_F(PresenceServerTest, StatesRequestsAnswerStreamsBackToBack) {
  TRawAgent a(Server->BindPort(), "{MAIN-A}");
  ASSERT_TRUE(a.LoggedIn());
  for (const char* u : {"1001", "1002", "1003"}) a.Update(u, 46000, PresenceBytes(u, 1));
  // Only the padded name is checked below: it is sent as " G2 " and found as "G2".
  a.Groups("1002", {"G1", " ", " G2 "});
  a.Groups("1003", {"G1"});
  // 1024 bytes go plain, 1025 compressed.
  a.Update("2001", 46000, std::string(1024, 'x'));
  a.Update("2002", 46000, std::string(1025, 'y'));
  // 2002 is the last frame sent on this link, so its arrival covers all the updates and group
  // lists before it.
  ASSERT_TRUE(WaitStored("2002", std::string(1025, 'y')));
  Server->Sync();
  TStringList g1;
  Server->PresenceMap().Read_GetGroupUsers("G2", g1);
  EXPECT_EQ(g1, TStringList{"1002"});

  TTestAgent main(Rig->Port(), "{MAIN-A}");
  ASSERT_TRUE(main.WaitActive());
  ASSERT_TRUE(main.Register("1001"));
  // Sends one request as user 1001 and waits for exactly one more response, so answers cannot be
  // mixed up between requests. If none comes, the expectation fails and the previous answer is
  // returned.
  const auto ask = [&](const std::string& Content) {
    const size_t n = Responses(main).size();
    main.Send("1001", Content, {RouterNames::SystemPresenceServer});
    EXPECT_TRUE(WaitFor([&] { return Responses(main).size() == n + 1; }));
    auto all = Responses(main);
    return all.empty() ? std::string() : all.back();
  };
  const std::string p1 = PresenceBytes("1001", 1), p2 = PresenceBytes("1002", 1), p3 = PresenceBytes("1003", 1);
  // Users only, unknown names left out; the requester named in the content is not believed.
  EXPECT_EQ(ask(PacketText("States-Request", NewJsonObject(), StatesRequestContent("1009", {"1003", "7777", "1001"}, {}))),
            p3 + p1);
  // One group: its members; one group and one user: the user, then the other members.
  std::string group = ask(PacketText("States-Request", NewJsonObject(), StatesRequestContent("1001", {}, {"G1"})));
  // The order of a group's members is not fixed, so both are accepted.
  EXPECT_TRUE(group == p2 + p3 || group == p3 + p2);
  // 1003 is both asked for by name and a member of G1. It comes once, in the place of the named
  // users, which makes the order certain here.
  group = ask(PacketText("States-Request", NewJsonObject(), StatesRequestContent("1001", {"1003"}, {"G1"})));
  EXPECT_EQ(group, p3 + p2);
  // A request that finds nobody is still answered, with empty content.
  EXPECT_EQ(ask(PacketText("States-Request", NewJsonObject(), StatesRequestContent("1001", {"7777"}, {}))), "");
  EXPECT_EQ(ask(PacketText("StatesRequestA", {{"bodys", {"2001"}}})), std::string(1024, 'x'));
  EXPECT_EQ(ask(PacketText("StatesRequestA", {{"bodys", {"2002"}}})), "ZIP:" + std::string(1025, 'y'));

  // "StatesRequestA" from a device copies its "Request-Session".
  TTestDevice dev(Rig->Port(), "{DATA}");
  ASSERT_TRUE(dev.WaitReady());
  dev.Send(PacketText("StatesRequestA", {{"bodys", {"1001"}}, {"Request-Session", {{"k", 7}}}}),
           {RouterNames::SystemPresenceServer});
  ASSERT_TRUE(WaitFor([&] { return dev.Received("States-Response").size() == 1; }));
  EXPECT_EQ(dev.Received("States-Response")[0]["Request-Session"]["k"], 7);
}

TEST_F(PresenceServerTest, DomainsCountsAndTimeOuts) {
  TTestDevice mainGroup(Rig->Port(), "{MAIN-G}", {RouterGroups::MainServerGroup});
  TTestDevice other(Rig->Port(), "{PSVR-OTHER}", {RouterGroups::PresenceServerGroup});
  ASSERT_TRUE(mainGroup.WaitReady() && other.WaitReady());
  TRawAgent a(Server->BindPort(), "{MAIN-A}");
  ASSERT_TRUE(a.LoggedIn());
  a.Update("1001", 46000, PresenceBytes("1001", 1));
  ASSERT_TRUE(WaitStored("1001", PresenceBytes("1001", 1)));

  // Another domain's user arrives with "DomainPNF"; a user's forged one changes nothing.
  const std::string remote = PresenceBytes("16777217", 1);
  other.Send(PacketText("DomainPNF", {{"nm", "16777217"}, {"PSvrID", "{B}"}, {"PTM", 46000.0}, {"ol", false}}, remote),
             {RouterNames::SystemPresenceServer});
  ASSERT_TRUE(WaitStored("16777217", remote));
  TTestAgent user(Rig->Port(), "{MAIN-U}");
  ASSERT_TRUE(user.WaitActive() && user.Register("1002"));
  // Three forged packets follow: one would remove 1001, one would add 1002, and one would give a
  // sign of life for a domain {C}. They differ from the genuine ones in coming from a user and not
  // from a device.
  user.Send("1002", PacketText("DomainPNF", {{"nm", "1001"}, {"PSvrID", "{B}"}, {"ol", true}}),
            {RouterNames::SystemPresenceServer});
  user.Send("1002", PacketText("DomainPNF", {{"nm", "1002"}, {"PSvrID", "{C}"}, {"ol", false}}, remote),
            {RouterNames::SystemPresenceServer});
  user.Send("1002", PacketText("DomainPRSSvrHEAT", {{"PSvrID", "{C}"}}), {RouterNames::SystemPresenceServer});
  // An answer on the same road shows the forged packets were handled.
  user.Send("1002", PacketText("StatesRequestA", {{"bodys", {"1001"}}}), {RouterNames::SystemPresenceServer});
  ASSERT_TRUE(WaitFor([&] { return Responses(user).size() == 1; }));

  // The online count includes the other domain's users.
  Rounds(1);
  ASSERT_TRUE(WaitFor([&] { return !mainGroup.Received("SystemEmployeeOnlineCountUpdate").empty(); }));
  // Two are 1001 and 16777217. Had the forged packets worked, the removal would have lowered the
  // count and the addition of 1002 raised it; the checks on Stored() below cover the case where
  // both did.
  EXPECT_EQ(mainGroup.Received("SystemEmployeeOnlineCountUpdate").back()["count"], 2);
  EXPECT_EQ(Stored("1001"), PresenceBytes("1001", 1));
  EXPECT_EQ(Stored("1002"), "");

  // The domain keeps its users while it gives signs of life within 300 s.
  Ticks += 200000;
  other.Send(PacketText("DomainPRSSvrHEAT", {{"PSvrID", "{B}"}}), {RouterNames::SystemPresenceServer});
  // With the single round above this makes ten, by which the server has sent exactly one heartbeat
  // of its own.
  Rounds(9);
  ASSERT_TRUE(WaitFor([&] { return other.Received("DomainPRSSvrHEAT").size() == 1; }));
  EXPECT_EQ(JsonText(other.Received("DomainPRSSvrHEAT")[0], "PSvrID"), Server->ServerGuid());
  // The sign of life was sent at tick 201000, so the clock now stands at 500999 and the silence is
  // 299999 ms, one short of the limit.
  Ticks += 299999;
  Rounds(10);
  EXPECT_EQ(Stored("16777217"), remote);
  // Silent for 300 s: forgotten at the next check, with its users.
  Ticks += 1;
  Rounds(10);
  EXPECT_EQ(Stored("16777217"), "");
  // A local user does not depend on another domain's signs of life, and 500 s is well within the
  // hour allowed to an idle presence.
  EXPECT_EQ(Stored("1001"), PresenceBytes("1001", 1));
}

TEST_F(PresenceServerTest, PresencesIdleForAnHourGo) {
  TRawAgent a(Server->BindPort(), "{MAIN-A}");
  ASSERT_TRUE(a.LoggedIn());
  a.Update("1001", 46000, PresenceBytes("1001", 1));
  ASSERT_TRUE(WaitStored("1001", PresenceBytes("1001", 1)));
  // 1001 was stored at tick 1000, so it is now exactly 3600000 ms old and still kept. Unlike a
  // silent domain, which goes on reaching its limit, a presence has to exceed it.
  Ticks += 3600000;
  Rounds(20);
  EXPECT_EQ(Stored("1001"), PresenceBytes("1001", 1));
  a.Update("1002", 46000, PresenceBytes("1002", 1));
  ASSERT_TRUE(WaitStored("1002", PresenceBytes("1002", 1)));
  // 1001 is now 3600001 ms old and goes, while 1002 is 1 ms old and stays. Both updates carried
  // the time 46000, so idleness is measured by the server's ticks and not by the update's own
  // time.
  Ticks += 1;
  Rounds(20);
  EXPECT_EQ(Stored("1001"), "");
  EXPECT_EQ(Stored("1002"), PresenceBytes("1002", 1));
}

TEST_F(PresenceServerTest, RealAgentMirrorsItsUsers) {
  TIMPresenceAgent agent(TestEngine());
  agent.PresenceServerHost = "127.0.0.1";
  agent.PresenceServerPort = Server->BindPort();
  agent.DeviceName = "{MAIN-REAL}";
  const std::string bytes = PresenceBytes("1001", 1);
  TSharedMemory* m = NewSharedMemory(bytes);
  // Given before Run(), when there is no link yet: the agent has to keep the presence and deliver
  // it after its login.
  agent.Presence("1001", "{CLIENT}", *m);
  m->Release();
  agent.Run();
  ASSERT_TRUE(WaitStored("1001", bytes));
  ASSERT_TRUE(WaitFor([&] { return agent.CanIO(); }));
  // By now the link is up, so this covers the other road: a change passed on over a running link.
  agent.Remove("1001");
  ASSERT_TRUE(WaitStored("1001", ""));
}

}  // namespace
