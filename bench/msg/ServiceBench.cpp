// The message service and the dynamic data service in this process, on a router of their
// own, with a stand-in provider library: confirmed messages per second through one message
// service (sender → service → receiver → confirmation, acknowledgement latency), and cached
// "GetCompanyTree" answers per second on one client connection. Prints "name: value unit" lines.
#include <algorithm>
#include <atomic>
#include <chrono>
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
#include "packet/IMPacket.h"
#include "records/NetParser.h"
#include "sys/SharedMemory.h"
#include "tessaloy/TessaloyBinding.h"

namespace {
using Clock = std::chrono::steady_clock;

std::string SendRequest(int N) {
  auto s = TRef<TSharedMemory>::Adopt(new TSharedMemory());
  WriteStreamString(*s, "7001");
  WriteStreamString(*s, TextPacketBytes("MSG", TJson{{"n", N}}, "a message of some thirty bytes"));
  WriteStreamBool(*s, false);
  return TextPacketBytes(
      "MsgSvrSend",
      TJson{{"_MSGID", "b" + std::to_string(N)}, {"Transaction-Id", std::to_string(N)}, {"Transaction-Type", "Request"}},
      s->ToString());
}

void ConfirmedMessages(int RouterPort, TImMessageServer& Service, int Count) {
  std::vector<Clock::time_point> sent(static_cast<size_t>(Count));
  std::vector<double> lat(static_cast<size_t>(Count), 0);
  std::atomic<int> acks{0};
  // The receiver, user 7001, on an agent (the part its main server plays); it confirms each
  // message as soon as the sender holds the acknowledgement.
  TTestAgent receiver(RouterPort, "BenchMain");
  receiver.WaitActive();
  receiver.Register("7001");
  TTestDevice sender(RouterPort, "Sender", [&](TTestDevice&, TIMPacket* P) {
    if (P->Cmd() != "MsgAck") return;
    const int n = std::stoi(P->TransactionID());
    lat[static_cast<size_t>(n)] = std::chrono::duration<double, std::milli>(Clock::now() - sent[static_cast<size_t>(n)]).count();
    receiver.Send("7001", TextPacketBytes("MsgConfirm", TJson{{"USR", "7001"}, {"_MSGID", "b" + std::to_string(n)}}),
                  {TImMessageServer::kDeviceName});
    ++acks;
  });
  sender.WaitReady();
  std::vector<std::string> requests;
  for (int i = 0; i < Count; ++i) requests.push_back(SendRequest(i));
  const auto start = Clock::now();
  constexpr int kWindow = 200;
  for (int i = 0; i < Count; ++i) {
    while (i - acks.load() >= kWindow) std::this_thread::yield();
    sent[static_cast<size_t>(i)] = Clock::now();
    sender.Send(requests[static_cast<size_t>(i)], {TImMessageServer::kDeviceName});
  }
  WaitFor([&] { return acks.load() == Count && Service.HeldCount() == 0; }, 120000);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::sort(lat.begin(), lat.end());
  std::printf("msg_confirmed_rate: %.0f messages/s\n", Count / seconds);
  std::printf("msg_ack_p50: %.2f ms\n", lat[lat.size() / 2]);
  std::printf("msg_ack_p99: %.2f ms\n", lat[lat.size() * 99 / 100]);
  std::printf("msg_held_after: %zu messages\n", Service.HeldCount());
  std::printf("msg_delivered: %zu messages\n", receiver.Box.Count());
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
    ConfirmedMessages(rig.Port(), msg, Smoke ? 2000 : 100000);
  }
  TTestDevice issuer(rig.Port(), "TicketIssuer", [](TTestDevice& Self, TIMPacket* P) {
    if (P->Cmd() == "TicketValidate")
      Self.SendPacket(P->From(), "TicketValidateResult",
                      TJson{{"Request-Session", P->Heads()["Request-Session"]}, {"result", 0}, {"UserId", 1}});
  });
  issuer.WaitReady();
  TIMDynamicDataServer data("127.0.0.1", rig.Port(), nullptr, binding, "/tmp/");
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
