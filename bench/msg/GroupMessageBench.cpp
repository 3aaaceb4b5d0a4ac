// A persistent group's message to 500 online members, through the group chat service and the
// message service in this process (router of their own, stand-in provider library): the time
// from the member's send until the last member's main server has it. The members sit on four
// main servers (router agents) and confirm each message. Prints "name: value unit" lines;
// --smoke runs a short pass.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Percentile.h"
#include "RouterRig.h"
#include "TempDir.h"
#include "TestAgent.h"
#include "TestEnvironment.h"
#include "TextPacketClient.h"
#include "WaitFor.h"
#include "group/IMGroupChatServer.h"
#include "link/RouterCommands.h"
#include "msg/ImMessageServer.h"
#include "packet/IMPacket.h"
#include "packet/PacketText.h"
#include "tessaloy/TessaloyBinding.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kMembers = 500;
constexpr int kMains = 4;
const std::string kSender = "5000";

std::string Member(int I) { return std::to_string(5001 + I); }

/// Waits until every member on each main server has the message service's copy of a message
/// sent after that server's Seen-th message; false after Ms.
bool AllReached(std::vector<std::unique_ptr<TTestAgent>>& Mains, const size_t (&Seen)[kMains], int Ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(Ms);
  for (int a = 0; a < kMains; ++a) {
    const size_t members = static_cast<size_t>((kMembers - a + kMains - 1) / kMains), first = Seen[a];
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    const bool all = Mains[a]->Box.WaitUntil(
        [&](const std::vector<TGotMessage>& Got) {
          size_t n = 0;
          for (size_t i = first; i < Got.size(); ++i)
            if (Got[i].From == TImMessageServer::kDeviceName) n += Got[i].ToBodys.size();
          return n >= members;
        },
        static_cast<int>(std::max<int64_t>(left, 0)));
    if (!all) return false;
  }
  return true;
}

int Bench(bool Smoke) {
  TTestEnvironment* env = InstallTestEnvironment();
  env->SetUp();
  TempDir dir;
  TRouterRig rig;
  TTessaloyBinding binding;
  binding.Load(ORV_STUB_FOLDER);
  TImMessageServer msg("127.0.0.1", rig.Port(), nullptr, binding);
  TIMGroupChatServer group("127.0.0.1", rig.Port(), nullptr, dir.path() + "/", nullptr);
  group.SetListen("127.0.0.1", 0);
  if (!msg.Start() || !group.Start()) return 1;
  std::vector<std::unique_ptr<TTestAgent>> mains;
  for (int a = 0; a < kMains; ++a) {
    mains.push_back(std::make_unique<TTestAgent>(rig.Port(), "{BENCH-MAIN-" + std::to_string(a) + "}"));
    if (!mains.back()->WaitActive()) return 1;
  }
  if (!mains[0]->Register(kSender)) return 1;
  TJson members = TJson::array({kSender});
  for (int i = 0; i < kMembers; ++i) {
    if (!mains[i % kMains]->Register(Member(i))) return 1;
    members.push_back(Member(i));
  }
  if (!WaitFor([&] { return msg.RouterDevice()->IsReady() && group.RouterDevice()->IsReady(); })) return 1;
  mains[0]->Send(kSender, TextPacketBytes("GroupCreate", {{"Name", "bench"}, {"Members", members}}),
                 {RouterNames::SystemGroupChatServer});
  std::string id;
  if (!WaitFor([&] {
        for (const auto& m : mains[0]->Box.Got()) {
          auto p = TRef<TIMPacket>::Adopt(StringToPacket(m.Content));
          if (p && p->Cmd() == "GroupCreateRsp") id = JsonText(*p->HeadsObject(), "ID");
        }
        return !id.empty();
      }))
    return 1;

  const int rounds = Smoke ? 10 : 300;
  std::vector<double> latency;
  for (int r = 0; r < rounds; ++r) {
    size_t seen[kMains];
    for (int a = 0; a < kMains; ++a) seen[a] = mains[a]->Box.Count();
    const std::string msgId = "{G" + std::to_string(r) + "}";
    const auto t0 = Clock::now();
    mains[0]->Send(kSender, TextPacketBytes("GroupChatMessage", {{"ID", id}, {"_MSGID", msgId}, {"_MSGSND", kSender}}),
                   {RouterNames::SystemGroupChatServer});
    const bool all = AllReached(mains, seen, 10000);
    latency.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (!all) {
      std::printf("round %d: not every member got the message\n", r);
      return 1;
    }
    // Every member confirms, as its client would.
    for (int i = 0; i < kMembers; ++i)
      mains[i % kMains]->Send(Member(i), TextPacketBytes("MsgConfirm", {{"USR", Member(i)}, {"_MSGID", msgId}}),
                              {TImMessageServer::kDeviceName});
  }
  WaitFor([&] { return msg.HeldCount() == 0; }, 30000);
  std::printf("group_500_members_last_has_it_p50: %.2f ms\n", Percentile(latency, 0.50));
  std::printf("group_500_members_last_has_it_p99: %.2f ms\n", Percentile(latency, 0.99));
  std::printf("group_500_members_held_after: %zu messages\n", msg.HeldCount());
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  const int rc = Bench(argc > 1 && std::strcmp(argv[1], "--smoke") == 0);
  TTestEnvironment::Current().TearDown();
  return rc;
}
