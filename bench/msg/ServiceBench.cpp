// The message service and the dynamic data service in this process, on a router of their
// own, with a stand-in provider library: confirmed messages per second through one message
// service (sender → service → receiver → confirmation, acknowledgement latency), and cached
// "GetCompanyTree" answers per second on one client connection. Prints "name: value unit" lines.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RouterRig.h"
#include "TestAgent.h"
#include "TestDevice.h"
#include "TestEnvironment.h"
#include "TextPacketClient.h"
#include "WaitFor.h"
#include "dynamic_data/IMDynamicDataServer.h"
#include "msg/ImMessageServer.h"
#include "net/SvrCompletionPortEngine.h"
#include "packet/IMPacket.h"
#include "records/NetParser.h"
#include "sys/SharedMemory.h"
#include "tessaloy/TessaloyBinding.h"

namespace {
using Clock = std::chrono::steady_clock;

std::string SendRequest(const std::string& Tag, int N) {
  auto s = TRef<TSharedMemory>::Adopt(new TSharedMemory());
  WriteStreamString(*s, "7001");
  WriteStreamString(*s, TextPacketBytes("MSG", TJson{{"n", N}}, "a message of some thirty bytes"));
  WriteStreamBool(*s, false);
  return TextPacketBytes(
      "MsgSvrSend",
      TJson{{"_MSGID", Tag + std::to_string(N)}, {"Transaction-Id", std::to_string(N)}, {"Transaction-Type", "Request"}},
      s->ToString());
}

/// Count messages through the service with at most Window unacknowledged at a time; the
/// lines printed are named Name.
void ConfirmedMessages(int RouterPort, TImMessageServer& Service, const std::string& Name, int Count, int Window) {
  const std::string tag = Name + "-";
  std::vector<Clock::time_point> sent(static_cast<size_t>(Count));
  std::vector<double> lat(static_cast<size_t>(Count), 0);
  std::mutex lock;
  std::condition_variable acked;
  int acks = 0;
  // The receiver, user 7001, on an agent (the part its main server plays); it confirms each
  // message as soon as the sender holds the acknowledgement. Sender and receiver stand for
  // two other processes: each has an engine of its own.
  TSvrCompletionPortEngine senderEngine(1), receiverEngine(1);
  TTestAgent receiver(RouterPort, "BenchMain-" + Name, &receiverEngine);
  receiver.WaitActive();
  receiver.Register("7001");
  TTestDevice sender(
      RouterPort, "Sender-" + Name,
      [&](TTestDevice&, TIMPacket* P) {
        if (P->Cmd() != "MsgAck") return;
        const int n = std::stoi(P->TransactionID());
        lat[static_cast<size_t>(n)] =
            std::chrono::duration<double, std::milli>(Clock::now() - sent[static_cast<size_t>(n)]).count();
        receiver.Send("7001", TextPacketBytes("MsgConfirm", TJson{{"USR", "7001"}, {"_MSGID", tag + std::to_string(n)}}),
                      {TImMessageServer::kDeviceName});
        std::lock_guard g(lock);
        ++acks;
        acked.notify_one();
      },
      &senderEngine);
  sender.WaitReady();
  std::vector<std::string> requests;
  for (int i = 0; i < Count; ++i) requests.push_back(SendRequest(tag, i));
  const auto start = Clock::now();
  for (int i = 0; i < Count; ++i) {
    {
      // Waits (not spins: the service's threads need the cores) while the window is full.
      std::unique_lock lk(lock);
      acked.wait(lk, [&] { return i - acks < Window; });
    }
    sent[static_cast<size_t>(i)] = Clock::now();
    sender.Send(requests[static_cast<size_t>(i)], {TImMessageServer::kDeviceName});
  }
  WaitFor(
      [&] {
        std::lock_guard g(lock);
        return acks == Count && Service.HeldCount() == 0;
      },
      120000);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::sort(lat.begin(), lat.end());
  std::printf("%s_confirmed_rate: %.0f messages/s\n", Name.c_str(), Count / seconds);
  std::printf("%s_ack_p50: %.2f ms\n", Name.c_str(), lat[lat.size() / 2]);
  std::printf("%s_ack_p99: %.2f ms\n", Name.c_str(), lat[lat.size() * 99 / 100]);
  std::printf("%s_held_after: %zu messages\n", Name.c_str(), Service.HeldCount());
  std::printf("%s_delivered: %zu messages\n", Name.c_str(), receiver.Box.Count());
}

void CachedTrees(TIMDynamicDataServer& Service, TTestDevice& Issuer, int Count) {
  (void)Issuer;
  auto c = TTextPacketClient::Connect(Service.ListenPort());
  c->SendPacket("GetCompanyTree", TJson{{"CompanyID", 2000},
                                        {"ViewID", 0},
                                        {"Ticket_Promulgator", "TicketIssuer"},
                                        {"Ticket_ID", "g"},
                                        {"Ticket_Psw", "t"},
                                        {"Ticket_SN", 1}});
  c->ReadPacketOf("Response", 10000);  // validated, cached
  const std::string one = TextPacketBytes("GetCompanyTree", TJson{{"CompanyID", 2000}, {"ViewID", 0}});
  std::string batch;
  for (int i = 0; i < 100; ++i) batch += one;
  const auto start = Clock::now();
  std::thread writer([&] {
    for (int i = 0; i < Count / 100; ++i) c->Send(batch);
  });
  int got = 0;
  while (got < Count / 100 * 100 && c->ReadPacket(10000)) ++got;
  writer.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("data_cached_tree_rate: %.0f answers/s\n", got / seconds);
  std::printf("data_cached_tree_answers: %d answers\n", got);
}

int Bench(bool Smoke) {
  TTestEnvironment* env = InstallTestEnvironment();
  env->SetUp();  // keys, log, network runtime (no gtest here to do it)
  TRouterRig rig;
  TTessaloyBinding binding;
  binding.Load(ORV_STUB_FOLDER);
  {
    TImMessageServer msg("127.0.0.1", rig.Port(), nullptr, binding);
    if (!msg.Start()) {
      std::printf("the message service did not start\n");
      return 1;
    }
    if (!WaitFor([&] { return msg.RouterDevice()->IsReady(); })) {
      std::printf("the message service did not join the router\n");
      return 1;
    }
    // As fast as the service takes them (200 unacknowledged at a time), then at a moderate
    // load (20 at a time) for the acknowledgement's latency.
    ConfirmedMessages(rig.Port(), msg, "msg", Smoke ? 2000 : 100000, 200);
    ConfirmedMessages(rig.Port(), msg, "msg_window20", Smoke ? 2000 : 20000, 20);
  }
  TTestDevice issuer(rig.Port(), "TicketIssuer", [](TTestDevice& Self, TIMPacket* P) {
    if (P->Cmd() == "TicketValidate")
      Self.SendPacket(P->From(), "TicketValidateResult",
                      TJson{{"Request-Session", P->Heads()["Request-Session"]}, {"result", 0}, {"UserId", 1}});
  });
  issuer.WaitReady();
  TIMDynamicDataServer data("127.0.0.1", rig.Port(), nullptr, binding, env->Folder() + "/");
  data.Run("127.0.0.1", 0);
  WaitFor([&] { return data.RouterDevice()->IsReady(); });
  CachedTrees(data, issuer, Smoke ? 2000 : 200000);
  return 0;
}

int Run(bool Smoke) {
  const int rc = Bench(Smoke);
  TTestEnvironment::Current().TearDown();
  return rc;
}
}  // namespace

int main(int argc, char** argv) { return Run(argc > 1 && std::strcmp(argv[1], "--smoke") == 0); }
