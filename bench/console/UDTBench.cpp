// udt_transfer through TNetIOHandler: 1, 16 and 64 MB through the test relay at 0, 0.1, 1 and 5 %
// loss (and direct at 0 %), through the relay service (`server relay`, ForwardLoopback = 1) at
// 0 %, beside TCP through TNetIOHandler on loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "FreePort.h"
#include "ServerProgram.h"
#include "TempDir.h"
#include "TestKeys.h"
#include "UDTTransfer.h"
#include "console/net/NetIOHandler.h"
#include "console/net/NetWorkEngine.h"
#include "console/net/NetWorkStartup.h"
#include "log/SysLog.h"
#include "sys/SharedMemory.h"

using namespace corlane;

namespace {

void Print(const std::string& name, const TUDTTransferOptions& o, const TUDTTransferResult& r) {
  const double mb = static_cast<double>(o.Bytes) / (1 << 20);
  std::printf("%s_ok: %d bool\n", name.c_str(), r.Completed && r.SentSha256 == r.ReceivedSha256 ? 1 : 0);
  std::printf("%s_throughput: %.2f MB/s\n", name.c_str(), r.Seconds > 0 ? mb / r.Seconds : 0);
  std::printf("%s_datagrams: %.0f datagrams/s\n", name.c_str(), r.Seconds > 0 ? r.DataSent / r.Seconds : 0);
  std::printf("%s_timer_resends: %llu datagrams\n", name.c_str(), static_cast<unsigned long long>(r.TimerResends));
  std::printf("%s_fast_resends: %llu datagrams\n", name.c_str(), static_cast<unsigned long long>(r.FastResends));
  std::printf("%s_spurious_resends: %llu datagrams\n", name.c_str(), static_cast<unsigned long long>(r.SpuriousResends));
  std::printf("%s_first_byte: %.1f ms\n", name.c_str(), r.FirstByteMs);
  std::printf("%s_close_to_drop: %.1f ms\n", name.c_str(), r.CloseToDropMs);
  std::printf("%s_longest_rtt: %.1f ms\n", name.c_str(), r.LongestRTT);
  std::fflush(stdout);
}

// The same bytes through two TNetIOHandlers over a loopback TCP connection.
double TcpThroughput(TNetWorkEngine& Net, int64_t Bytes) {
  const int l = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(l, 1);
  ::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
  const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
  const int s = ::accept(l, nullptr, nullptr);
  ::close(l);
  std::atomic<int64_t> got{0};
  std::vector<uint8_t> buf(65536);
  auto* rx = new TNetIOHandler(Net, s, TNetSocketType::tcp);
  rx->OnBuffer = [&](TNetIOHandler* h, void*, int32_t n) {
    got += n;
    h->ReadBufferAny(buf.data(), static_cast<int32_t>(buf.size()));
  };
  rx->ReadBufferAny(buf.data(), static_cast<int32_t>(buf.size()));
  auto* tx = new TNetIOHandler(Net, c, TNetSocketType::tcp);
  auto* data = new TSharedMemory();
  data->SetSize(Bytes);
  const auto t0 = std::chrono::steady_clock::now();
  tx->WriteMem(data, 0);
  data->Release();
  while (got.load() < Bytes) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  tx->OnBuffer = nullptr;
  tx->Close();
  rx->Close();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return static_cast<double>(Bytes) / (1 << 20) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const auto folder = std::filesystem::temp_directory_path() / ("orv-udt-bench-" + std::to_string(::getpid()));
  int failures = 0;
  // The relay service in a folder of its own (no router: UDP forwarding needs none).
  TempDir keysFolder;
  TServerProgram relayServer(ORV_SERVER_PROGRAM, ORV_TESSALOY_LIBRARY, InstallTestKeys(keysFolder.path()));
  const uint16_t relayUdp = FreeUdpPort();
  relayServer.WriteFile("config.ini", "[router]\nport=" + std::to_string(FreeTcpPort()) +
                                          "\n[relayserver]\nip=127.0.0.1\ntcpport=" + std::to_string(FreeTcpPort()) +
                                          "\nudpport=" + std::to_string(relayUdp) + "\nForwardLoopback=1\n");
  relayServer.Start("relay");
  if (!relayServer.WaitStarted(60000)) {
    std::fprintf(stderr, "server relay did not start\n");
    return 1;
  }
  SysLog().SetLogDir(folder.string());
  {
    TConsoleNetSettings settings;
    settings.UdtLoopback = true;
    TConsoleNetRuntime runtime(settings, false);
    const std::vector<int> sizes = smoke ? std::vector<int>{1} : std::vector<int>{1, 16, 64};
    const std::vector<double> losses = smoke ? std::vector<double>{0, 0.01} : std::vector<double>{0, 0.001, 0.01, 0.05};
    for (int mb : sizes) {
      TUDTTransferOptions direct;
      direct.Bytes = static_cast<int64_t>(mb) << 20;
      TUDTTransferResult r = RunUDTTransfer(runtime.Engine(), direct);
      failures += r.Completed ? 0 : 1;
      Print("udt_direct_" + std::to_string(mb) + "mb_0pct", direct, r);
      for (double loss : losses) {
        if (mb == 64 && loss >= 0.05 && !smoke) continue;  // minutes at 5 %: 1 and 16 MB show the curve
        TUDTTransferOptions o;
        o.Bytes = static_cast<int64_t>(mb) << 20;
        o.ThroughRelay = true;
        o.Faults = {loss, 0, 0, 3};
        o.TimeoutMs = 600000;
        r = RunUDTTransfer(runtime.Engine(), o);
        failures += r.Completed ? 0 : 1;
        char pct[16];
        std::snprintf(pct, sizeof pct, "%gpct", loss * 100);
        Print("udt_relay_" + std::to_string(mb) + "mb_" + pct, o, r);
      }
      TUDTTransferOptions service;
      service.Bytes = static_cast<int64_t>(mb) << 20;
      service.ThroughRelay = true;
      service.RelayPort = relayUdp;
      r = RunUDTTransfer(runtime.Engine(), service);
      failures += r.Completed ? 0 : 1;
      Print("udt_relay_service_" + std::to_string(mb) + "mb_0pct", service, r);
      std::printf("tcp_iohandler_%dmb: %.2f MB/s\n", mb, TcpThroughput(runtime.Engine(), static_cast<int64_t>(mb) << 20));
      std::fflush(stdout);
    }
  }
  std::filesystem::remove_all(folder);
  if (relayServer.Stop() != 0) ++failures;
  return failures == 0 ? 0 : 1;
}
