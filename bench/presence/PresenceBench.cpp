// Presence updates per second into one presence server from four agents, "States-Request"
// for 1 000 names, and a "PNF" fanned out to 1 000 followers by the subscription service.
// Prints "name: value unit" lines. --smoke runs a short pass.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FrameClient.h"
#include "Percentile.h"
#include "RecordBytes.h"
#include "RouterRig.h"
#include "TempDir.h"
#include "TestAgent.h"
#include "TestDevice.h"
#include "TestKeys.h"
#include "TextPacketClient.h"
#include "WaitFor.h"
#include "base/Digest.h"
#include "base/KeyStore.h"
#include "link/RouterCommands.h"
#include "net/NetRuntime.h"
#include "net/SvrCompletionPortEngine.h"
#include "packet/IMBinaryPacket.h"
#include "presence/IMPresenceServer.h"
#include "presence_agent/IMPresence.h"
#include "presence_agent/IMPresenceAgent.h"
#include "records/IMRouterProtocol.h"
#include "records/NetParser.h"
#include "subscribe/IMSubsicribeServer.h"
#include "sys/SharedMemory.h"

namespace {

using Clock = std::chrono::steady_clock;
using Cmd = TIMPresenceAgent;

// Serializes one binary packet whose head is filled by the callback. The packet is reference
// counted and released here once its bytes are copied out.
std::string Frame(int32_t Command, const std::function<void(TSharedMemory&)>& Head) {
  auto* p = new TIMBinaryPacket();
  p->SetCmd(Command);
  Head(*p->Head());
  std::string bytes = RecordBytes([&](TSharedMemory& m) { p->WriteToStream(m); });
  p->Release();
  return bytes;
}

std::string PresenceBytes(const std::string& Name) {
  TIMPresence p;
  p.Name = Name;
  p.StateStd = 1;
  p.StateEx = "在线";
  return RecordBytes([&](TSharedMemory& m) { WritePresenceToStream(p, m); });
}

// The head carries the name, a time, and then the presence record preceded by its length in bytes.
// The record is serialized first because that length has to be known.
std::string UpdateFrame(const std::string& Name) {
  const std::string s = PresenceBytes(Name);
  return Frame(Cmd::CMDPresenceUpdate, [&](TSharedMemory& m) {
    WriteStreamString(m, Name);
    WriteStreamDouble(m, 46000);
    WriteStreamInt(m, static_cast<int32_t>(s.size()));
    m.Write(s);
  });
}

// Connects and logs in as an agent. The server speaks first with a key query, and the reply has to
// carry a ticket made from that key. Returns null if the connection fails or if the query or the
// login result does not arrive in time, so callers must check the pointer.
std::unique_ptr<TFrameClient> LoggedInAgent(int Port, const std::string& Name) {
  auto c = TFrameClient::Connect(Port);
  if (!c) return nullptr;
  auto q = c->ReadFrameOf(Cmd::CMDS2SKeyQuery, 8000);
  if (!q) return nullptr;
  TCMDS2SKeyQuery key;
  ReadCMDS2SKeyQuery(*q->HeadStream(), key);
  TCMDS2SKeyQueryReply r;
  // The ticket is the MD5 of the server's key followed by the shared presence key text. Both sides
  // need the same key store contents, so the test keys must be installed before the first login.
  r.KeyTicket = MD5String(key.Key + KeyStore().Require(Keys::PresenceKeyText));
  r.ClientName = Name;
  c->SendRecord(Cmd::CMDS2SKeyQueryReply, [&](TSharedMemory& m) { WriteCMDS2SKeyQueryReply(r, m); });
  auto res = c->ReadFrameOf(Cmd::CMDS2SLoginResult, 8000);
  return res ? std::move(c) : nullptr;
}

// The content is the requester, the names asked for and an empty second list, in that order.
std::string StatesRequest(const std::string& Requester, const TStringArray& Users) {
  std::string content = RecordBytes([&](TSharedMemory& m) {
    WriteStreamString(m, Requester);
    WriteStreamStringArray(m, Users);
    WriteStreamStringArray(m, {});
  });
  return TextPacketBytes("States-Request", NewJsonObject(), content);
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  TempDir dir;
  InstallTestKeys(dir.path());
  // The router and the presence server each on an engine of their own with the default
  // workers, as the server program runs them; the test's links on a third.
  auto engine = std::make_unique<TSvrCompletionPortEngine>();
  auto presenceEngine = std::make_unique<TSvrCompletionPortEngine>();
  auto clientEngine = std::make_unique<TSvrCompletionPortEngine>(1);
  auto runtime = std::make_unique<TNetRuntime>(TNetSettings{});
  int rc = 0;
  {
    TRouterRig router("bench", engine.get());
    TIMPresenceServer presence(presenceEngine.get());
    presence.SetBindIP("127.0.0.1");
    // Port 0 takes any free port; the agents below get the real one from BindPort after Run.
    presence.SetBindPort(0);
    presence.SetDomainPort(router.Port());
    presence.SetTimerInterval(0);
    if (!presence.Run("bench") || !WaitFor([&] { return presence.RouterDevice()->IsReady(); })) return 1;

    // Updates from four agents, each its own names, as fast as the links take them.
    const int agents = 4, perAgent = smoke ? 2000 : 100000;
    std::vector<std::unique_ptr<TFrameClient>> links;
    // The frames are built before the clock starts, so the figure holds sending and processing but
    // not serializing.
    std::vector<std::string> batches(agents);
    for (int a = 0; a < agents; ++a) {
      links.push_back(LoggedInAgent(presence.BindPort(), "{BENCH-MAIN-" + std::to_string(a) + "}"));
      if (!links.back()) return 1;
      // A stride of 1000000 keeps the agents' names apart as long as perAgent stays below it:
      // agent 3 uses 103000000 to 103099999 in a full run.
      for (int k = 0; k < perAgent; ++k) batches[a] += UpdateFrame(std::to_string(100000000 + a * 1000000 + k));
    }
    const auto start = Clock::now();
    std::vector<std::thread> senders;
    // The index is captured by value, since the loop changes a while the threads are already
    // running.
    for (int a = 0; a < agents; ++a) senders.emplace_back([&, a] { links[a]->Send(batches[a]); });
    for (auto& t : senders) t.join();
    // A finished Send does not mean the updates are stored, so this polls the server's map. Only
    // the last name of each agent is looked up, which relies on the updates of one link being
    // applied in order.
    const bool all = WaitFor(
        [&] {
          TDateTime t = 0;
          for (int a = 0; a < agents; ++a)
            if (!presence.PresenceMap().Read_GetTime(std::to_string(100000000 + a * 1000000 + perAgent - 1), t)) return false;
          return true;
        },
        120000, 2);
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    if (!all) rc = 1;
    // In a full run 4 * 100000 updates are divided by the time: 2 seconds would print 200000.
    std::printf("presence_updates_4_agents: %.0f updates/s\n", agents * perAgent / secs);

    // "States-Request" for 1 000 stored names, one at a time.
    TTestAgent main(router.Port(), "{BENCH-MAIN-Q}", clientEngine.get());
    if (!main.WaitActive() || !main.Register("1")) return 1;
    TStringArray names;
    // These are the first 1000 names of agent 0, 100000000 to 100000999. They are stored by now
    // even in a smoke run, which sends 2000 per agent.
    for (int k = 0; k < 1000; ++k) names.push_back(std::to_string(100000000 + k));
    const std::string request = StatesRequest("1", names);
    std::vector<double> latency;
    const int rounds = smoke ? 20 : 1000;
    for (int i = 0; i < rounds; ++i) {
      // The count is taken before sending, so an answer that arrives at once is still seen as new.
      // The next request waits for this answer, so the latencies do not include queueing behind
      // one another.
      const size_t n = main.Box.Count();
      const auto t0 = Clock::now();
      main.Send("1", request, {RouterNames::SystemPresenceServer});
      if (!main.Box.WaitCount(n + 1, 10000)) {
        // A missing answer fails the run but does not end it: the percentiles are then taken from
        // the rounds completed so far.
        rc = 1;
        break;
      }
      latency.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    std::printf("states_request_1000_names_p50: %.1f us\n", Percentile(latency, 0.50));
    std::printf("states_request_1000_names_p99: %.1f us\n", Percentile(latency, 0.99));

    // One "PNF" to 1 000 followers (subscribed by a device for them).
    TImSubscribeServer subscribe("127.0.0.1", router.Port(), nullptr);
    subscribe.SetTimerInterval(0);
    subscribe.Start();
    TTestDevice data(router.Port(), "{BENCH-DATA}", TStringArray{}, clientEngine.get());
    TTestAgent followers(router.Port(), "{BENCH-MAIN-F}", clientEngine.get());
    if (!data.WaitReady() || !followers.WaitActive() || !followers.Register("2") ||
        !WaitFor([&] { return subscribe.RouterDevice()->IsReady(); }))
      return 1;
    constexpr int count = 1000;
    for (int k = 0; k < count; ++k) {
      // Followers are 300000000 to 300000999, clear of the names updated above. All are registered
      // on one agent, and the device subscribes each of them to "2", the sender of the notices.
      const std::string f = std::to_string(300000000 + k);
      if (!followers.Register(f)) return 1;
      data.Send(TextPacketBytes("SubscribeUpdate", {{"Name", f}, {"Bodys", {"2"}}}), {RouterNames::SystemSubscribeServer});
    }
    const std::string pnf = TextPacketBytes("PNF", {{"nm", "2"}}, PresenceBytes("2"));
    // Whether the followers' agent got the notice to every follower since its First-th message.
    auto allSince = [&](size_t First) {
      // Adds up receivers rather than messages, because one message can name many: a single
      // message with 1000 and ten with 100 both satisfy it. First is captured by value, as the
      // returned function outlives the call that made it.
      return [First](const std::vector<TGotMessage>& Got) {
        size_t n = 0;
        for (size_t i = First; i < Got.size(); ++i) n += Got[i].ToBodys.size();
        return n >= static_cast<size_t>(count);
      };
    };
    // The first notice waits for the subscriptions to be in place.
    followers.Send("2", pnf, {RouterNames::SystemSubscribeServer});
    // This round is not timed; it only shows that the whole fan-out works before the measuring
    // starts.
    if (!WaitFor([&] { return followers.Box.WaitUntil(allSince(0), 100); }, 20000)) rc = 1;
    std::vector<double> fanout;
    for (int i = 0; i < (smoke ? 5 : 200); ++i) {
      // Messages before this index belong to earlier notices. Without the mark, their receivers
      // would satisfy the wait at once.
      const size_t before = followers.Box.Count();
      const auto t0 = Clock::now();
      followers.Send("2", pnf, {RouterNames::SystemSubscribeServer});
      if (!followers.Box.WaitUntil(allSince(before), 10000)) {
        rc = 1;
        break;
      }
      // Measures up to the moment the agent's box holds the notice for all 1000 followers, so the
      // slowest part of a fan-out sets its figure.
      fanout.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    std::printf("pnf_fanout_1000_followers_p50: %.1f us\n", Percentile(fanout, 0.50));
    std::printf("pnf_fanout_1000_followers_p99: %.1f us\n", Percentile(fanout, 0.99));
  }
  // The router, the servers and the links ended with the block above; the runtime goes next, while
  // the engines still exist.
  runtime.reset();
  return rc;
}
