// Messages with many receivers through the message service: how long another sender's
// "MsgAck" waits behind one message of N receivers (the service in this process, on a router
// of its own), and how long `server msg` takes to end on SIGTERM while it works through the
// largest messages. Prints "name: value unit" lines.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "FreePort.h"
#include "RouterRig.h"
#include "ServerProgram.h"
#include "TempDir.h"
#include "TestAgent.h"
#include "TestDevice.h"
#include "TestEnvironment.h"
#include "TestKeys.h"
#include "TextPacketClient.h"
#include "WaitFor.h"
#include "msg/ImMessageServer.h"
#include "records/NetParser.h"
#include "service_base/ClientLimits.h"
#include "sys/SharedMemory.h"
#include "tessaloy/TessaloyBinding.h"

namespace {
using Clock = std::chrono::steady_clock;

std::string Names(size_t Count) {
  std::string out;
  for (size_t i = 1; i <= Count; ++i) out += std::to_string(i) + "\r\n";
  return out;
}

std::string Request(const std::string& Id, const std::string& Receivers) {
  auto s = TRef<TSharedMemory>::Adopt(new TSharedMemory());
  WriteStreamString(*s, Receivers);
  WriteStreamString(*s, TextPacketBytes("MSG", TJson{{"id", Id}}, "a notice to everyone"));
  WriteStreamBool(*s, false);
  return TextPacketBytes("MsgSvrSend",
                         TJson{{"_MSGID", Id}, {"_MSGSND", "1"}, {"Transaction-Id", Id}, {"Transaction-Type", "Request"}},
                         s->ToString());
}

bool Acked(TTestDevice& D, const std::string& Id) {
  for (const auto& a : D.Received("MsgAck"))
    if (a.value("_MSGID", "") == Id) return true;
  return false;
}

double Ms(Clock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

/// Another sender's "MsgAck" wait (ms) right behind a message of N receivers; median of Rounds.
double OtherAckWait(int RouterPort, size_t N, int Rounds, int& Round) {
  TTestDevice wide(RouterPort, "Wide"), other(RouterPort, "Other");
  wide.WaitReady();
  other.WaitReady();
  const std::string names = Names(N);
  std::vector<double> waits;
  for (int r = 0; r < Rounds; ++r, ++Round) {
    const std::string id = "w" + std::to_string(Round), small = "s" + std::to_string(Round);
    const std::string bytes = Request(id, names);
    wide.Send(bytes, {TImMessageServer::kDeviceName});
    // The wide message is in the service before the small one is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto start = Clock::now();
    other.Send(Request(small, "1"), {TImMessageServer::kDeviceName});
    WaitFor([&] { return Acked(other, small); }, 600000);
    waits.push_back(Ms(Clock::now() - start));
    WaitFor([&] { return Acked(wide, id); }, 600000);
  }
  std::sort(waits.begin(), waits.end());
  return waits[waits.size() / 2];
}

/// SIGTERM to `server msg` while it works through Count of the largest messages: ms to its exit.
double StopDuringLargest(int Count, int& ExitCode) {
  TempDir keys;
  const std::string keysFile = InstallTestKeys(keys.path());
  const uint16_t routerPort = FreeTcpPort();
  const std::string config = "[router]\nip=127.0.0.1\nport=" + std::to_string(routerPort) + "\n";
  TServerProgram router(ORV_SERVER_PROGRAM, ORV_STUB_FOLDER "/libTessaloy.so", keysFile);
  router.WriteFile("config.ini", config);
  router.Start("router");
  TServerProgram msg(ORV_SERVER_PROGRAM, ORV_STUB_FOLDER "/libTessaloy.so", keysFile);
  msg.WriteFile("config.ini", config);
  if (!router.WaitStarted(60000)) return -1;
  msg.Start("msg");
  if (!msg.WaitStarted(60000)) return -1;
  TTestDevice sender(routerPort, "Sender");
  sender.WaitReady();
  // The service is on the router once it answers.
  if (!WaitFor(
          [&] {
            sender.Send(Request("probe", "1"), {TImMessageServer::kDeviceName});
            return WaitFor([&] { return Acked(sender, "probe"); }, 200);
          },
          60000))
    return -1;
  const std::string names = Names(ClientLimits::kMaxMessageReceivers);
  for (int i = 0; i < Count; ++i) sender.Send(Request("big" + std::to_string(i), names), {TImMessageServer::kDeviceName});
  WaitFor([&] { return Acked(sender, "big0"); }, 600000);
  const auto start = Clock::now();
  ExitCode = msg.Stop();
  return Ms(Clock::now() - start);
}

int Bench(bool Smoke) {
  TTestEnvironment* env = InstallTestEnvironment();
  env->SetUp();
  {
    TRouterRig rig;
    TTessaloyBinding binding;
    binding.Load(ORV_STUB_FOLDER);
    TImMessageServer service("127.0.0.1", rig.Port(), nullptr, binding);
    if (!service.Start() || !WaitFor([&] { return service.RouterDevice()->IsReady(); })) {
      std::printf("the message service did not start\n");
      return 1;
    }
    int round = 0;
    const std::vector<size_t> sizes =
        Smoke ? std::vector<size_t>{5000} : std::vector<size_t>{5000, 40000, ClientLimits::kMaxMessageReceivers};
    for (size_t n : sizes) std::printf("msg_other_ack_wait_%zu: %.1f ms\n", n, OtherAckWait(rig.Port(), n, Smoke ? 1 : 5, round));
    std::fflush(stdout);  // before the server processes are forked
  }
  int code = -1;
  const double stop = StopDuringLargest(Smoke ? 2 : 20, code);
  std::printf("msg_sigterm_during_largest: %.0f ms\n", stop);
  std::printf("msg_sigterm_exit_code: %d\n", code);
  return stop < 0 || code != 0 ? 1 : 0;
}
}  // namespace

int main(int argc, char** argv) {
  const int rc = Bench(argc > 1 && std::strcmp(argv[1], "--smoke") == 0);
  TTestEnvironment::Current().TearDown();
  return rc;
}
