#include <fmt/format.h>
#include <gtest/gtest.h>

#include "FrameClient.h"
#include "Sockets.h"
#include "TestEnvironment.h"
#include "WaitFor.h"
#include "base/Digest.h"
#include "base/KeyStore.h"
#include "net/NetRuntime.h"
#include "net/SvrCompletionPortEngine.h"
#include "presence_agent/IMPresence.h"
#include "presence_agent/IMPresenceAgent.h"
#include "records/IMRouterProtocol.h"
#include "records/NetParser.h"

namespace {

// A small bound for the ordinary connections, so that a link left under it would close soon.
constexpr int64_t kConnectionBound = 1 << 20;
auto* const kEnv = InstallTestEnvironment({.MaxSendQueueBytes = kConnectionBound});

std::string PresenceBytes(const std::string& name, uint8_t state) {
  TIMPresence p;
  p.Name = name;
  p.StateStd = state;
  return RecordBytes([&](TSharedMemory& m) { WritePresenceToStream(p, m); });
}

void AgentPresence(TIMPresenceAgent& a, const std::string& name, uint8_t state) {
  TSharedMemory* m = NewSharedMemory(PresenceBytes(name, state));
  a.Presence(name, "{DEVICE}", *m);
  m->Release();
}

// Plays the presence server's side of the handshake; returns the accepted link.
std::unique_ptr<TFrameClient> AcceptLogin(TTcpListener& l, bool accept, const std::string& expectName) {
  const int fd = l.Accept(8000);
  if (fd < 0) return nullptr;
  auto peer = std::make_unique<TFrameClient>(fd);
  const std::string key = "{5D0C1C0E-0000-4000-8000-000000000001}";
  peer->SendFrame(TIMPresenceAgent::CMDS2SKeyQuery, RecordBytes([&](TSharedMemory& m) { WriteCMDS2SKeyQuery(key, m); }));
  auto reply = peer->ReadFrameOf(TIMPresenceAgent::CMDS2SKeyQueryReply);
  if (!reply) return nullptr;
  TSharedMemory* h = NewSharedMemory(reply->Head);
  TCMDS2SKeyQueryReply r;
  ReadCMDS2SKeyQueryReply(*h, r);
  h->Release();
  EXPECT_EQ(r.KeyTicket, MD5String(key + KeyStore().Require(Keys::PresenceKeyText)));
  EXPECT_EQ(r.ClientName, expectName);
  TCMDS2SLoginResult res;
  res.ret = accept;
  res.ClientName = expectName;
  res.ServerTime = Now() - 1.0;  // the server's clock runs a day behind
  peer->SendFrame(TIMPresenceAgent::CMDS2SLoginResult, RecordBytes([&](TSharedMemory& m) { WriteCMDS2SLoginResult(res, m); }));
  return peer;
}

struct InitEntry {
  std::string Name;
  std::string Presence;
};
std::vector<InitEntry> ReadInit(const TFrame& f) {
  TSharedMemory* h = NewSharedMemory(f.Head);
  std::vector<InitEntry> out;
  int32_t n = ReadStreamInt(*h);
  for (int32_t i = 0; i < n; ++i) {
    InitEntry e;
    e.Name = ReadStreamString(*h);
    ReadStreamDouble(*h);
    int32_t len = ReadStreamInt(*h);
    e.Presence.resize(static_cast<size_t>(len));
    h->Read(e.Presence.data(), e.Presence.size());
    out.push_back(e);
  }
  h->Release();
  return out;
}

std::pair<std::string, TStringArray> ReadGroups(const TFrame& f) {
  TSharedMemory* h = NewSharedMemory(f.Head);
  std::string name = ReadStreamString(*h);
  TStringArray groups;
  ReadStreamStringArray(*h, groups);
  h->Release();
  return {name, groups};
}

// Skips keep-alives.
std::optional<TFrame> NextFrame(TFrameClient& p, int ms = 5000) {
  for (;;) {
    auto f = p.ReadFrame(ms);
    if (!f || f->Cmd != TIMPresenceAgent::CMDKeepAlive) return f;
  }
}

// An agent of its own engine, pointed at a listener that plays the presence server.
struct TAgentRig {
  TTcpListener Server;
  TSvrCompletionPortEngine Engine;
  TIMPresenceAgent Agent{Engine};
  TAgentRig() {
    Agent.PresenceServerHost = "127.0.0.1";
    Agent.PresenceServerPort = Server.Port();
    Agent.DeviceName = "{MAIN-SERVER}";
  }
};

}  // namespace

TEST(IMPresenceAgent, LinkMirrorsPresencesAndResendsAllAfterReconnect) {
  TAgentRig rig;
  TTcpListener& server = rig.Server;
  TIMPresenceAgent& agent = rig.Agent;
  agent.Run();

  // A refused login closes the link; the agent comes back.
  {
    auto refused = AcceptLogin(server, false, "{MAIN-SERVER}");
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->WaitClosed());
  }
  auto link = AcceptLogin(server, true, "{MAIN-SERVER}");
  ASSERT_TRUE(link);
  auto init = NextFrame(*link);
  ASSERT_TRUE(init);
  EXPECT_EQ(init->Cmd, TIMPresenceAgent::CMDPresenceInit);
  EXPECT_TRUE(ReadInit(*init).empty());
  agent.Sync();
  EXPECT_TRUE(agent.CanIO());
  EXPECT_NEAR(agent.GetServerTime(), Now() - 1.0, 0.001);

  AgentPresence(agent, "1001", 1);
  auto up = NextFrame(*link);
  ASSERT_TRUE(up);
  EXPECT_EQ(up->Cmd, TIMPresenceAgent::CMDPresenceUpdate);
  AgentPresence(agent, "1002", 2);
  ASSERT_EQ(NextFrame(*link)->Cmd, TIMPresenceAgent::CMDPresenceUpdate);
  agent.GroupUpdate("1001", {"G1", "G2", "G1"});
  auto grp = NextFrame(*link);
  ASSERT_TRUE(grp);
  ASSERT_EQ(grp->Cmd, TIMPresenceAgent::CMDPresenceGroupUpdate);
  EXPECT_EQ(ReadGroups(*grp), (std::pair<std::string, TStringArray>{"1001", {"G1", "G2"}}));

  // The presence server goes away; a change made meanwhile is kept for the next init.
  link->Close();
  ASSERT_TRUE(WaitFor([&] { return !agent.CanIO(); }));
  AgentPresence(agent, "1003", 3);
  link = AcceptLogin(server, true, "{MAIN-SERVER}");
  ASSERT_TRUE(link);
  init = NextFrame(*link);
  ASSERT_TRUE(init);
  ASSERT_EQ(init->Cmd, TIMPresenceAgent::CMDPresenceInit);
  auto entries = ReadInit(*init);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].Name, "1001");
  EXPECT_EQ(entries[1].Name, "1002");
  EXPECT_EQ(entries[2].Name, "1003");
  EXPECT_EQ(entries[2].Presence, PresenceBytes("1003", 3));
  grp = NextFrame(*link);
  ASSERT_TRUE(grp);
  ASSERT_EQ(grp->Cmd, TIMPresenceAgent::CMDPresenceGroupUpdate);
  EXPECT_EQ(ReadGroups(*grp).first, "1001");

  // Removing a user without a presence sends nothing; with one, 1027.
  agent.Remove("9999");
  agent.Remove("1002");
  auto rm = NextFrame(*link);
  ASSERT_TRUE(rm);
  EXPECT_EQ(rm->Cmd, TIMPresenceAgent::CMDPresenceRemove);
  TSharedMemory* h = NewSharedMemory(rm->Head);
  EXPECT_EQ(ReadStreamString(*h), "1002");
  h->Release();
}

// After a login the whole copy is queued at once, faster than the presence server reads it.
// The link has no send-queue bound, so it stays up however far the server falls behind.
TEST(IMPresenceAgent, FullResendOfManyUsersKeepsTheLink) {
  TAgentRig rig;
  TIMPresenceAgent& agent = rig.Agent;
  constexpr int kUsers = 1500;
  TStringList groups;
  for (int g = 0; g < 200; ++g) groups.push_back(fmt::format("{:08X}-5D0C-4000-8000-000000000000", g));
  for (int u = 0; u < kUsers; ++u) {
    const std::string name = std::to_string(10000 + u);
    AgentPresence(agent, name, 1);
    agent.GroupUpdate(name, groups);
  }
  agent.Sync();
  agent.Run();
  auto link = AcceptLogin(rig.Server, true, "{MAIN-SERVER}");
  ASSERT_TRUE(link);
  // Nothing is read until the whole copy (about 12 MB) is queued.
  ASSERT_TRUE(WaitFor([&] { return agent.CanIO(); }, 30000));
  auto init = NextFrame(*link);
  ASSERT_TRUE(init);
  ASSERT_EQ(init->Cmd, TIMPresenceAgent::CMDPresenceInit);
  EXPECT_EQ(ReadInit(*init).size(), static_cast<size_t>(kUsers));
  for (int u = 0; u < kUsers; ++u) {
    auto f = NextFrame(*link);
    ASSERT_TRUE(f) << "group update " << u << " of " << kUsers;
    ASSERT_EQ(f->Cmd, TIMPresenceAgent::CMDPresenceGroupUpdate);
    ASSERT_EQ(ReadGroups(*f).second.size(), groups.size());
  }
  // The same link carries the next change.
  AgentPresence(agent, "1001", 2);
  auto up = NextFrame(*link);
  ASSERT_TRUE(up);
  EXPECT_EQ(up->Cmd, TIMPresenceAgent::CMDPresenceUpdate);
  EXPECT_TRUE(agent.CanIO());
}
