// The router over loopback: login handshake, names, groups, routing and the checks of From.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "RouterLinkClient.h"
#include "RouterRig.h"
#include "Sockets.h"
#include "TempDir.h"
#include "TestAgent.h"
#include "TestDevice.h"
#include "TestEnvironment.h"
#include "WaitFor.h"
#include "base/FileUtils.h"
#include "base/TimeUtilsEx.h"
#include "config/PubConfiger.h"
#include "link/RouterCommands.h"
#include "net/NetRuntime.h"
#include "packet/IMPacket.h"
#include "packet/PacketText.h"
#include "router/IMDoMainRouter.h"
#include "router/IMDoMainRouterDevice.h"
#include "sys/ServiceContext.h"

static auto* const kEnv = InstallTestEnvironment({.WatchInterval = 100});

namespace {

class RouterServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Rig = std::make_unique<TRouterRig>("RouterTest", &TestEngine());
    Router = &Rig->Router();
    Port = Rig->Port();
    ASSERT_GT(Port, 0);
  }
  void TearDown() override { Rig.reset(); }

  /// A raw client logged in as Type/Name.
  std::unique_ptr<TRouterLinkClient> RawLogin(const std::string& Type, const std::string& Name, const std::string& Groups = {}) {
    auto c = std::make_unique<TRouterLinkClient>(Port);
    auto res = c->Login(Type, Name, Groups);
    // EXPECT, not ASSERT, because gtest's ASSERT macros need a function returning void. The client
    // is therefore returned even after a failed login.
    EXPECT_TRUE(res && res->ret) << Name;
    return c;
  }
  static std::string Bytes() {
    std::string s;
    // 7 and 256 share no factor, so the pattern runs through all 256 byte values, including zero
    // and line ends. The length of 70000 is more than a 16-bit length field could express.
    for (int i = 0; i < 70000; ++i) s.push_back(static_cast<char>(i * 7 % 256));
    return s;
  }

  std::unique_ptr<TRouterRig> Rig;
  TIMDomainRouter* Router = nullptr;
  int Port = 0;
};

TEST_F(RouterServerTest, BadFirstStepsCloseWithoutAnswer) {
  {
    TRouterLinkClient c(Port);
    ASSERT_FALSE(c.AnswerKey("Device", "Svc", "", std::string(32, 'A')).empty());
    EXPECT_TRUE(c.ClosedWithoutData());
  }
  {
    TRouterLinkClient c(Port);
    // The router speaks first, with its key query. A keep-alive in place of the key answer is out
    // of turn and ends the connection.
    ASSERT_TRUE(c.ReadFrameOf(RouterCmd::CMDS2SKeyQuery));
    c.SendFrame(RouterCmd::CMDKeepAlive, {});
    EXPECT_TRUE(c.ClosedWithoutData());
  }
}

TEST_F(RouterServerTest, LoginRefusesBadNames) {
  struct Case {
    const char* Type;
    const char* Name;
    bool Ok;
  } cases[] = {
      {"Device", "", false}, {"Device", "1001", false}, {"Agent", "", false},
      {"Agent", "7", true},  {"Other", "Svc", false},   {"Device", "Svc-1", true},
  };
  // A refused login is still answered, with ret false, so res must exist in each case. An
  // all-digit name is refused for a device but accepted for an agent, and a type other than these
  // two is refused even with a good name.
  for (const auto& k : cases) {
    TRouterLinkClient c(Port);
    auto res = c.Login(k.Type, k.Name);
    ASSERT_TRUE(res) << k.Type << "/" << k.Name;
    EXPECT_EQ(res->ret, k.Ok) << k.Type << "/" << k.Name;
    if (k.Ok) {
      EXPECT_EQ(res->ClientName, k.Name);
    }
  }
}

TEST_F(RouterServerTest, DevicesExchangeMessagesAndGroupsReachOnlyOtherMembers) {
  TTestDevice a(Port, "DevA", {"G1"}), b(Port, "DevB", {"G1"}), c(Port, "DevC", {"G1"}), d(Port, "DevD");
  ASSERT_TRUE(a.WaitReady() && b.WaitReady() && c.WaitReady() && d.WaitReady());
  const std::string bytes = Bytes();
  ASSERT_TRUE(a.Send(bytes, {"DevB"}));
  ASSERT_TRUE(b.Box.WaitCount(1));
  auto got = b.Box.Got()[0];
  EXPECT_EQ(got.From, "DevA");
  EXPECT_EQ(got.ToBodys, TStringArray{"DevB"});
  EXPECT_EQ(got.Content, bytes);

  ASSERT_TRUE(a.Send("to-group", {}, {"G1"}));
  ASSERT_TRUE(c.Box.WaitCount(1));
  ASSERT_TRUE(b.Box.WaitCount(2));
  EXPECT_EQ(c.Box.Got()[0].Content, "to-group");
  EXPECT_EQ(b.Box.Got()[1].ToGroups, TStringArray{"G1"});
  // Several bodies and groups on one connection: written once; the sender is never echoed.
  ASSERT_TRUE(a.Send("mixed", {"DevD", "DevA", "Nobody"}, {"G1"}));
  // DevD is named as a body and the others are reached through G1. The unknown "Nobody" in the
  // list does not hold up delivery to the rest.
  ASSERT_TRUE(d.Box.WaitCount(1));
  ASSERT_TRUE(c.Box.WaitCount(2));
  // The marker comes after "mixed" has arrived, so the counts below are final: DevC holds
  // "to-group", "mixed" and "marker", exactly three, and a second copy of "mixed" would make four.
  // DevA is not addressed by the marker, so its box must still be empty.
  ASSERT_TRUE(b.Send("marker", {"DevC", "DevD"}));
  ASSERT_TRUE(d.Box.WaitCount(2));
  ASSERT_TRUE(c.Box.WaitCount(3));
  EXPECT_EQ(a.Box.Count(), 0u);
  EXPECT_EQ(d.Box.Got()[0].Content, "mixed");
  EXPECT_EQ(c.Box.Count(), 3u);
}

TEST_F(RouterServerTest, SecondDeviceOfSameNameClosesFirst) {
  auto first = std::make_unique<TTestDevice>(Port, "Dup");
  ASSERT_TRUE(first->WaitReady());
  // With devices the newcomer wins in the end: its login makes the router close the older link.
  // Agents behave the other way round, as the next test shows.
  TTestDevice second(Port, "Dup");
  ASSERT_TRUE(WaitFor([&] { return !first->Device->IsReady(); }));
  first.reset();  // before it reconnects and takes the name back
  // Refused at first, accepted at the next keep-alive tick.
  ASSERT_TRUE(second.WaitReady(10000));
  TTestDevice probe(Port, "Probe");
  ASSERT_TRUE(probe.WaitReady());
  // Delivery to the second device shows that the name now leads to the new link and not to the
  // closed one.
  ASSERT_TRUE(probe.Send("hi", {"Dup"}));
  ASSERT_TRUE(second.Box.WaitCount(1));
}

TEST_F(RouterServerTest, SecondAgentOfSameNameIsRefusedWhileTheFirstLives) {
  auto first = std::make_unique<TTestAgent>(Port, "MainA");
  ASSERT_TRUE(first->WaitActive());
  ASSERT_TRUE(first->Register("1001"));
  // A copy of the first main server's folder: the same id. Refused, at every try, and the first
  // keeps its link and its user.
  TRouterLinkClient twin(Port);
  auto res = twin.Login("Agent", "MainA");
  ASSERT_TRUE(res);
  EXPECT_FALSE(res->ret);
  TTestDevice probe(Port, "Probe");
  ASSERT_TRUE(probe.WaitReady());
  // The refused login must leave the routing table alone too, so a message for 1001 still has to
  // reach the first agent.
  ASSERT_TRUE(probe.Send("still yours", {"1001"}));
  ASSERT_TRUE(first->Box.WaitCount(1));
  EXPECT_TRUE(first->Agent->Active());
  EXPECT_EQ(first->Agent->Refusal(), TRouterLinkRefusal::None);
  // Once the first has gone, the name is free.
  first.reset();
  // The router may take a moment to notice that the first link has closed, so each try logs in on
  // a new connection until one is accepted.
  ASSERT_TRUE(WaitFor([&] {
    TRouterLinkClient next(Port);
    auto r = next.Login("Agent", "MainA");
    return r && r->ret;
  }));
}

TEST_F(RouterServerTest, TwoAgentsRegisteringOneUser) {
  TTestAgent x(Port, "MainA"), y(Port, "MainB");
  ASSERT_TRUE(x.WaitActive() && y.WaitActive());
  auto r1 = x.Register("1001");
  ASSERT_TRUE(r1);
  EXPECT_TRUE(r1->Ok);
  EXPECT_EQ(r1->Wait, 0);
  EXPECT_EQ(x.Agent->BodyNames(), TStringArray{"1001"});

  auto r2 = y.Register("1001");
  ASSERT_TRUE(r2);
  EXPECT_FALSE(r2->Ok);
  // The second agent is refused but told to wait 3000, while the current holder is asked to force
  // the user off, with the name and address shown below. The user changes hands only after the
  // holder has unregistered it.
  EXPECT_EQ(r2->Wait, 3000);
  ASSERT_TRUE(WaitFor([&] { return x.ForceOffLineCount() == 1; }));
  EXPECT_EQ(x.ForceOffLines[0], (std::pair<std::string, std::string>{"1001", "10.0.0.1"}));
  // A refused registration must not leave the name in the agent's own list.
  EXPECT_TRUE(y.Agent->BodyNames().empty());

  x.Agent->UnRegisterBody("1001");
  // The unregister and the new register travel over different connections, so their order at the
  // router is not fixed. Retrying covers the case where the register gets there first.
  ASSERT_TRUE(WaitFor([&] {
    auto r = y.Register("1001");
    return r && r->Ok;
  }));
  EXPECT_EQ(y.Agent->BodyNames(), TStringArray{"1001"});
}

TEST_F(RouterServerTest, BroadcastReachesAgentsOnly) {
  TTestAgent x(Port, "MainA"), y(Port, "MainB");
  TTestDevice d(Port, "DevD"), e(Port, "DevE");
  ASSERT_TRUE(x.WaitActive() && y.WaitActive() && d.WaitReady() && e.WaitReady());
  // The last argument is the message's SysFlag; with 1 and no bodies or groups it goes to the
  // agents. The final check of this test reads the same flag back.
  ASSERT_TRUE(d.Send("all", {}, {}, 1));
  ASSERT_TRUE(x.Box.WaitCount(1) && y.Box.WaitCount(1));
  ASSERT_TRUE(x.Send("MainA", "from-agent", {}, {}, 1));
  ASSERT_TRUE(y.Box.WaitCount(2));
  // This follows the first broadcast on the same connection, and y already has the second one. If
  // devices received broadcasts, DevE's first message would not be "marker".
  ASSERT_TRUE(d.Send("marker", {"DevE"}));
  ASSERT_TRUE(e.Box.WaitCount(1));
  EXPECT_EQ(e.Box.Got()[0].Content, "marker");
  // MainA holds only the device's broadcast; its own went to MainB and was not echoed back.
  EXPECT_EQ(x.Box.Count(), 1u);
  EXPECT_EQ(y.Box.Got()[0].SysFlag, 1);
}

TEST_F(RouterServerTest, SpoofedFromIsDropped) {
  TTestDevice target(Port, "Target");
  TTestAgent agent(Port, "MainA");
  ASSERT_TRUE(target.WaitReady() && agent.WaitActive());
  ASSERT_TRUE(agent.Register("1001"));
  auto raw = RawLogin("Device", "Spoofer");
  // The second field is From. The raw client is used here because it lets the test fill in From
  // freely, first with a system name, then with a user held by another link.
  TCMDRouterMessage msg{0, "SystemLoginServer", 0, {"Target"}, {}};
  raw->SendMessage(msg, "spoofed");
  msg.From = "1001";
  raw->SendMessage(msg, "spoofed-user");
  msg.From = "Spoofer";
  raw->SendMessage(msg, "own");
  // The router handles one connection's messages in order, so once "own" has arrived the two
  // before it have already been judged.
  ASSERT_TRUE(target.Box.WaitCount(1));
  // An agent may speak for its own bodies only.
  ASSERT_TRUE(agent.Send("1002", "not-mine", {"Target"}));
  // This plays the same part for the agent: "not-mine" went out before it on the same link, so a
  // total of two messages proves that it was dropped.
  ASSERT_TRUE(agent.Send("1001", "mine", {"Target"}));
  ASSERT_TRUE(target.Box.WaitCount(2));
  auto got = target.Box.Got();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Content, "own");
  EXPECT_EQ(got[1].Content, "mine");
  EXPECT_EQ(got[1].From, "1001");
}

TEST_F(RouterServerTest, RouterInitKeepsNewerEntriesAndTellsOldHolder) {
  TTestAgent holder(Port, "MainA");
  TTestDevice dev(Port, "DevA");
  ASSERT_TRUE(holder.WaitActive() && dev.WaitReady());
  ASSERT_TRUE(holder.Register("2001"));
  ASSERT_TRUE(holder.Register("2002"));
  auto raw = RawLogin("Agent", "MainRaw");
  // A list of bodies sent by an agent in one go, each with the time of its registration. The
  // router compares the times with what it holds and replies with the entries it did not take
  // over.
  TCMDRouterInit init;
  init.Bodys.push_back({"2001", Now() + 1, "10.0.0.9", "v"});  // newer: replaces, holder told
  init.Bodys.push_back({"2002", Now() - 1, "10.0.0.9", "v"});  // older: comes back
  init.Bodys.push_back({"DevA", Now() + 1, "10.0.0.9", "v"});  // a login name: never taken
  raw->SendRecord(RouterCmd::CMDRouterInit, [&](TSharedMemory& s) { WriteCMDRouterInit(init, s); });
  auto reply = raw->ReadFrameOf(RouterCmd::CMDRouterInitReply);
  ASSERT_TRUE(reply);
  TRef<TSharedMemory> h = reply->HeadStream();
  TCMDRouterInit answer;
  ReadCMDRouterInit(*h, answer);
  // Only the two refused entries come back, in the order they were sent. DevA is refused despite
  // its newer time because the name belongs to a login.
  ASSERT_EQ(answer.Bodys.size(), 2u);
  EXPECT_EQ(answer.Bodys[0].Name, "2002");
  EXPECT_EQ(answer.Bodys[1].Name, "DevA");
  // One call in total: the holder is told about 2001, which it lost, and not about 2002, which it
  // keeps.
  ASSERT_TRUE(WaitFor([&] { return holder.ForceOffLineCount() == 1; }));
  EXPECT_EQ(holder.ForceOffLines[0].first, "2001");
  // Messages for 2001 now go to the raw agent.
  ASSERT_TRUE(dev.Send("for-2001", {"2001"}));
  auto m = raw->ReadFrameOf(RouterCmd::CMDRouterMessage);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Content, "for-2001");
}

TEST_F(RouterServerTest, GroupMembershipBalancesOnClose) {
  {
    TTestAgent agent(Port, "MainA");
    ASSERT_TRUE(agent.WaitActive());
    agent.Agent->RegisterGroup("Grp");
    agent.Agent->RegisterGroup("grp");
    // Group names are case-sensitive, so "Grp" and "grp" are two groups.
    ASSERT_TRUE(WaitFor([&] { return Router->GroupMap().GroupCount() == 2; }));
    agent.Agent->UnRegisterGroup("GRP");  // no such group: nothing leaves
    agent.Agent->UnRegisterGroup("grp");
    // "Grp" is left on purpose, so that the end of the scope has a membership to clean up.
    ASSERT_TRUE(WaitFor([&] { return Router->GroupMap().GroupCount() == 1; }));
  }
  // Destroying the agent closes its link, and the router must then remove the remaining membership
  // itself.
  EXPECT_TRUE(WaitFor([&] { return Router->GroupMap().GroupCount() == 0; }));
}

TEST_F(RouterServerTest, VerRangFetch) {
  TTestAgent agent(Port, "MainA");
  ASSERT_TRUE(agent.WaitActive());
  std::set<std::string> v1;
  for (int i = 0; i < 5; ++i) {
    const std::string name = std::to_string(3000 + i);
    ASSERT_TRUE(agent.Register(name, "v1"));
    v1.insert(name);
  }
  ASSERT_TRUE(agent.Register("3999", "v2"));
  TTestDevice asker(Port, "Asker");
  ASSERT_TRUE(asker.WaitReady());
  // The requests below are answered by the router's own device under the name SystemRouterDevice,
  // so that link must be up first.
  ASSERT_TRUE(WaitFor([&] { return Router->Device()->RouterDevice()->IsReady(); }));
  // The answer holds at most one fewer than the matching users. Five users have v1, so asking for
  // 10 gives 4 and asking for 2 gives 2; v2 has a single user and gives none. Which users are
  // picked is left open, so only their number, version and uniqueness are checked.
  struct Case {
    const char* Ver;
    int RcdCnt;
    size_t Expect;
  } cases[] = {{"v1", 10, 4}, {"v1", 2, 2}, {"v2", 0, 0}, {"none", 0, 0}};
  size_t n = 0;
  for (const auto& k : cases) {
    auto pkt = TRef<TIMPacket>::Adopt(new TIMPacket(true));
    pkt->SetCmd("VerRangFetch");
    pkt->Heads()["ver"] = k.Ver;
    pkt->Heads()["RcdCnt"] = k.RcdCnt;
    // A structured value, numbered by request, that the answer must carry back unchanged. As n is
    // raised while waiting for the answer, the check below compares with n - 1.
    pkt->Heads()["Request-Session"] = TJson{{"n", static_cast<int>(n)}};
    ASSERT_TRUE(asker.Device->SendPacket(pkt.get(), "SystemRouterDevice"));
    ASSERT_TRUE(asker.Box.WaitCount(++n));
    auto got = asker.Box.Got().back();
    EXPECT_EQ(got.From, "SystemRouterDevice");
    TRef<TSharedMemory> m = TRef<TSharedMemory>::Adopt(NewSharedMemory(got.Content));
    auto answer = TRef<TIMPacket>::Adopt(StreamToPacket(*m));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Cmd(), "VerRangFetchRsp");
    EXPECT_EQ(answer->Heads()["Request-Session"]["n"], static_cast<int>(n - 1));
    const TJson& users = answer->Heads()["Users"];
    ASSERT_TRUE(users.is_array());
    EXPECT_EQ(users.size(), k.Expect) << k.Ver << " " << k.RcdCnt;
    std::set<std::string> seen;
    for (const auto& u : users) {
      EXPECT_TRUE(v1.count(u.get<std::string>())) << u;
      seen.insert(u.get<std::string>());
    }
    // The set drops repeats, so equal sizes mean that no user was listed twice.
    EXPECT_EQ(seen.size(), users.size());
  }
}

TEST(VerRangPick, TakesUpToNMinusOneWithWrap) {
  const TStringArray five{"a", "b", "c", "d", "e"};
  // The arguments are the names, the start index and the count. Starting at index 3 with five
  // names, the count of 10 is cut to 4 and the pick wraps: d, e, then a, b.
  EXPECT_EQ(TIMDomainRouterDevice::PickRange(five, 3, 10), (TStringArray{"d", "e", "a", "b"}));
  EXPECT_EQ(TIMDomainRouterDevice::PickRange(five, 0, 2), (TStringArray{"a", "b"}));
  EXPECT_EQ(TIMDomainRouterDevice::PickRange({"a"}, 0, 10), TStringArray{});
  TStringArray many;
  for (int i = 0; i < 40; ++i) many.push_back(std::to_string(i));
  // A count of 0 does not mean none: it gives up to 32 names, here fewer than the 39 that the
  // one-less rule would allow.
  EXPECT_EQ(TIMDomainRouterDevice::PickRange(many, 0, 0).size(), 32u);
}

}  // namespace

namespace {

// Starts a distributed router on a free loopback port, which callers read from BindPort().
// RootPort tells a domain router where the super router listens, so the root has to be started
// first; the root itself is given 0.
std::unique_ptr<TIMDomainRouter> StartRouter(bool Root, int32_t Domain, int RootPort) {
  auto r = std::make_unique<TIMDomainRouter>(&TestEngine());
  r->SetBindIP("127.0.0.1");
  r->SetBindPort(0);
  r->SetIsRootRouter(Root);
  r->SetDistributed(true);
  r->SetDomainID(Domain);
  r->SetRootRouterHost("127.0.0.1");
  r->SetRootRouterPort(RootPort);
  EXPECT_TRUE(r->Run("Domain" + std::to_string(Domain)));
  return r;
}

TEST(SuperRouter, MessagesCrossDomainsToBodiesAndGroups) {
  auto root = StartRouter(true, 0, 0);
  // The root is the top of the tree and has no link upwards.
  EXPECT_EQ(root->SuperRouterAgent(), nullptr);
  auto r1 = StartRouter(false, 1, root->BindPort());
  auto r2 = StartRouter(false, 2, root->BindPort());
  ASSERT_TRUE(r1->SuperRouterAgent() && r2->SuperRouterAgent());
  ASSERT_TRUE(WaitFor([&] { return r1->SuperRouterAgent()->Active() && r2->SuperRouterAgent()->Active(); }));
  TTestDevice d1(r1->BindPort(), "Dev1");
  TTestAgent a2(r2->BindPort(), "Main2");
  TTestDevice g2(r2->BindPort(), "Dev2", {"GX"});
  ASSERT_TRUE(d1.WaitReady() && a2.WaitActive() && g2.WaitReady());
  // The top byte of a numeric user id is its domain: 0x02000001 is user 1 of domain 2, the domain
  // of r2. That is how r1 knows to send the message across.
  const std::string user = std::to_string(0x02000001u);
  ASSERT_TRUE(a2.Register(user));
  ASSERT_TRUE(WaitFor([&] { return r2->SuperRouterAgent()->GroupNames() == TStringArray{"GX"}; }));

  ASSERT_TRUE(d1.Send("cross-body", {user}));
  ASSERT_TRUE(a2.Box.WaitCount(1));
  auto got = a2.Box.Got()[0];
  EXPECT_EQ(got.From, "Dev1");
  EXPECT_EQ(got.ToBodys, TStringArray{user});
  EXPECT_EQ(got.Content, "cross-body");

  // The wait above only shows that r2's agent has the group, not that the root has learned of it,
  // so an early message may go nowhere. It is sent again until one arrives, which means Dev2 may
  // end up with several copies.
  ASSERT_TRUE(WaitFor([&] {
    d1.Send("cross-group", {}, {"GX"});
    return g2.Box.WaitCount(1, 300);
  }));
  EXPECT_EQ(g2.Box.Got()[0].From, "Dev1");
  EXPECT_EQ(g2.Box.Got()[0].Content, "cross-group");
  // A body of this domain or of no domain stays here.
  ASSERT_TRUE(d1.Send("local", {std::to_string(0x01000005u), "nodomain"}));
  ASSERT_TRUE(d1.Send("marker", {user}));
  // The marker follows "local" on the same link, so its place as the second message shows that
  // "local" did not cross. 0x01000005 has top byte 1, the sender's own domain.
  ASSERT_TRUE(a2.Box.WaitCount(2));
  EXPECT_EQ(a2.Box.Got()[1].Content, "marker");
}

}  // namespace

namespace {

// The super router's settings come from [router] of config.ini; missing keys are written back.
TEST(SuperRouter, SettingsFromConfigWrittenBack) {
  TempDir dir;
  TPubConfiger cfg;
  cfg.SetConfigFile(dir.file("config.ini"));
  TServiceContext context{cfg, *TNetRuntime::Current(), nullptr, &TestEngine(), dir.path() + "/"};
  {
    // Constructing the router is enough to read the settings and write back the missing ones; it
    // is never run here.
    TIMDomainRouter defaults(context);
    EXPECT_FALSE(defaults.IsRootRouter());
    EXPECT_EQ(defaults.RootRouterHost(), "");
    EXPECT_EQ(defaults.RootRouterPort(), 9000);
  }
  const std::string written = LoadTextFileUtf8(dir.file("config.ini"));
  for (const char* line : {"RootRouterHost=", "RootRouterPort=9000", "IsRootRouter=0"})
    EXPECT_NE(written.find(line), std::string::npos) << line << " in\n" << written;

  cfg.SetString("router", "RootRouterHost", "10.1.2.3");
  cfg.SetInteger("router", "RootRouterPort", 9100);
  cfg.Setboolean("router", "IsRootRouter", true);
  // The settings are read at construction, so the new values need a new router object.
  TIMDomainRouter root(context);
  EXPECT_TRUE(root.IsRootRouter());
  EXPECT_EQ(root.RootRouterHost(), "10.1.2.3");
  EXPECT_EQ(root.RootRouterPort(), 9100);
}

// A domain router without the super router's host opens no link (and connects nowhere).
TEST(SuperRouter, NoHostNoLink) {
  // Built by hand because StartRouter sets a host in each case. Run must still succeed without
  // one, leaving the domain to work alone.
  auto r = std::make_unique<TIMDomainRouter>(&TestEngine());
  r->SetBindIP("127.0.0.1");
  r->SetBindPort(0);
  r->SetDistributed(true);
  r->SetDomainID(1);
  ASSERT_TRUE(r->Run("Domain1"));
  EXPECT_EQ(r->SuperRouterAgent(), nullptr);
}

}  // namespace

namespace {

/// Passes one connection's bytes to Target both ways until told to hold them back: the peer
/// then hears nothing and sees no error, as when a host's cable is pulled.
class TStallingPipe {
 public:
  explicit TStallingPipe(int Target) : FTarget(Target), FAccept([this] { AcceptLoop(); }) {}
  ~TStallingPipe() {
    // The order matters. The accept thread is joined first, so no descriptor or pump is added
    // afterwards. Shutting the sockets down wakes pumps blocked in recv. The descriptors are
    // closed only after the pumps have ended, since a closed number could be reused while a pump
    // still holds it.
    FStop = true;
    FAccept.join();
    {
      std::lock_guard g(FLock);
      for (int fd : FFds) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : FPumps) t.join();
    for (int fd : FFds) ::close(fd);
  }
  int Port() const { return FListener.Port(); }
  void Hold(bool v) { FHeld = v; }
  int Accepted() const { return FAccepted.load(); }

 private:
  void AcceptLoop() {
    while (!FStop) {
      // The 100 ms limit lets the loop look at FStop regularly, so the destructor is not stuck
      // behind a wait for a connection.
      const int in = FListener.Accept(100);
      if (in < 0) continue;
      const int out = ConnectTcp(FTarget);
      ++FAccepted;
      std::lock_guard g(FLock);
      FFds.push_back(in);
      FFds.push_back(out);
      // Two pumps serve each connection, one for each direction, sharing the same pair of
      // descriptors.
      FPumps.emplace_back([this, in, out] { Pump(in, out); });
      FPumps.emplace_back([this, in, out] { Pump(out, in); });
    }
  }
  void Pump(int From, int To) {
    char buf[65536];
    for (;;) {
      const ssize_t n = ::recv(From, buf, sizeof buf, 0);
      if (n <= 0) break;
      // While held, bytes are still read but thrown away, not kept for later. The sender's buffer
      // therefore never fills up and it sees no error. Lifting the hold does not bring the lost
      // bytes back.
      if (!FHeld && !SendAll(To, std::string(buf, static_cast<size_t>(n)))) break;
    }
    ::shutdown(To, SHUT_RDWR);
  }
  const int FTarget;
  TTcpListener FListener;
  std::atomic<bool> FStop{false}, FHeld{false};
  std::atomic<int> FAccepted{0};
  std::mutex FLock;
  std::vector<int> FFds;
  std::vector<std::thread> FPumps;
  // Declared last because members are initialised in this order: the thread starts running
  // AcceptLoop at once and needs the listener, flags, lock and lists to exist already.
  std::thread FAccept;
};

// A super router that falls silent is given up and linked to again once it answers.
TEST(SuperRouter, SilentSuperRouterIsGivenUpAndLinkedAgain) {
  auto root = StartRouter(true, 0, 0);
  TStallingPipe pipe(root->BindPort());
  // The domain router is given the pipe's port in place of the root's, so its whole link can be
  // silenced while the root keeps running.
  auto r1 = StartRouter(false, 1, pipe.Port());
  ASSERT_TRUE(WaitFor([&] { return r1->SuperRouterAgent()->Active(); }));
  pipe.Hold(true);
  // The pipe reports no error, so only the silence itself can end the link. The limit is three
  // times the router's own silence period to leave room for timer ticks.
  ASSERT_TRUE(WaitFor([&] { return !r1->SuperRouterAgent()->Active(); }, 3 * TIMDomainRouter::kSuperRouterSilence));
  pipe.Hold(false);
  ASSERT_TRUE(WaitFor([&] { return r1->SuperRouterAgent()->Active(); }, 3 * TIMDomainRouter::kSuperRouterSilence));
  // One connection for the first link and at least one for the new link. There may be more, as
  // attempts made during the hold are accepted by the pipe as well.
  EXPECT_GE(pipe.Accepted(), 2);
}

}  // namespace
