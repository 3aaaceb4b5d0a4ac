// Text packets of 0 B, 1 KB, 64 KB and 512 KB content sent over loopback on one and on
// 1000 connections; prints packets/s and MB/s, then instructions per parsed packet.
//   bench_packet            full run
//   bench_packet --smoke    a few packets of each kind (CI)
//   bench_packet --parse-only SIZE COUNT   parse loop only (for callgrind)
#include <arpa/inet.h>
#include <linux/perf_event.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Sockets.h"
#include "log/SysLog.h"
#include "net/NetRuntime.h"
#include "net/SvrCompletionPortEngine.h"
#include "net/SvrNetIoHandler.h"
#include "packet/IMPacketParser.h"
#include "packet/IMServerPacketIO.h"
#include "sys/SharedMemory.h"

namespace {

using Clock = std::chrono::steady_clock;

// Builds one complete packet as wire bytes, with size bytes of content. Packet and stream are
// reference counted and created here, so both are released by hand once the string holds the
// bytes.
std::string PacketBytes(size_t size) {
  auto* p = new TIMPacket(true);
  p->SetCmd("SendMsg");
  p->Heads()["To"] = "{5F3C2A10-0000-4000-8000-000000000001}";
  p->Heads()["Transaction-Id"] = "1";
  p->Content()->Write(std::string(size, 'm'));
  TSharedMemory* m = new TSharedMemory();
  p->WriteToStream(*m);
  std::string s = m->ToString();
  m->Release();
  p->Release();
  return s;
}

struct TResult {
  double seconds;
  uint64_t packets, bytes;
};

// conns server connections and their clients, kept for every packet size.
class TLoopback {
 public:
  TLoopback(int conns) : FConns(conns) {
    for (auto [s, c] : TcpPairs(conns)) {
      auto* io = new TIMServerPacketIO(FServerEngine, s, "bench");
      // Each packet callback asks for the next packet; without that call the connection would stop
      // after its first one and Run would wait forever.
      io->OnIMPacket = [io, this](TSvrNetIoHandler*, TIMPacket*) {
        FPackets.fetch_add(1, std::memory_order_relaxed);
        io->ReadPacketCmdAndHeads();
      };
      io->OnFree = [this](TSvrNetIoHandler*) { FFreed.fetch_add(1); };
      // The list holds raw pointers, so the rig takes a reference of its own; the destructor gives
      // it back after Close.
      io->AddRef();
      FServers.push_back(io);
      auto* cl = new TSvrNetIoHandler(FClientEngine, c, "bench-client");
      cl->SetMaxSendQueueBytes(0);
      cl->OnFree = [this](TSvrNetIoHandler*) { FFreed.fetch_add(1); };
      cl->AddRef();
      FClients.push_back(cl);
    }
    for (auto* io : FServers) io->ReadPacketCmdAndHeads();
  }
  // Waits until both handlers of each connection have reported OnFree, 2000 reports for 1000
  // connections. Their callbacks write to members of this object, so it must not go away earlier.
  ~TLoopback() {
    for (auto* io : FServers) {
      io->Close();
      io->Release();
    }
    for (auto* cl : FClients) {
      cl->Close();
      cl->Release();
    }
    while (FFreed.load() < 2 * FConns) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Each client queues perConn packets of size content bytes as one blob.
  TResult Run(size_t size, int perConn) {
    const std::string one = PacketBytes(size);
    std::string all;
    all.reserve(one.size() * perConn);
    for (int i = 0; i < perConn; ++i) all += one;
    TSharedMemory* blob = NewSharedMemory(all);
    const uint64_t want = static_cast<uint64_t>(FConns) * perConn;
    // Resetting is possible here because the previous Run returned only after its last expected
    // packet was counted.
    FPackets.store(0);
    auto t0 = Clock::now();
    for (auto* cl : FClients) cl->WriteMem(blob);
    while (FPackets.load(std::memory_order_relaxed) < want) std::this_thread::sleep_for(std::chrono::microseconds(100));
    // The wait above polls every 100 microseconds, so the time may run over by about that much,
    // which matters more for short smoke runs.
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    blob->Release();
    // Bytes are counted on the wire, heads included, so even packets with no content give a
    // throughput above zero.
    return {secs, want, want * one.size()};
  }

 private:
  int FConns;
  TSvrCompletionPortEngine FServerEngine, FClientEngine;
  std::atomic<uint64_t> FPackets{0};
  std::atomic<int> FFreed{0};
  std::vector<TIMServerPacketIO*> FServers;
  std::vector<TSvrNetIoHandler*> FClients;
};

// Instructions retired in user space by fn, or -1 when the machine gives no counter.
long long CountInstructions(const std::function<void()>& fn) {
  perf_event_attr pe{};
  pe.type = PERF_TYPE_HARDWARE;
  pe.size = sizeof pe;
  pe.config = PERF_COUNT_HW_INSTRUCTIONS;
  // The counter starts switched off and is enabled right around fn, which keeps the setup out of
  // the count.
  pe.disabled = 1;
  pe.exclude_kernel = 1;
  pe.exclude_hv = 1;
  // Process 0 with CPU -1 means the calling thread on whichever CPU it runs; work that fn handed
  // to other threads would not be counted.
  int fd = static_cast<int>(syscall(__NR_perf_event_open, &pe, 0, -1, -1, 0));
  if (fd < 0) {
    // fn runs even without a counter, so its effects do not depend on the machine.
    fn();
    return -1;
  }
  ioctl(fd, PERF_EVENT_IOC_RESET, 0);
  ioctl(fd, PERF_EVENT_IOC_ENABLE, 0);
  fn();
  ioctl(fd, PERF_EVENT_IOC_DISABLE, 0);
  long long count = 0;
  if (read(fd, &count, sizeof count) != sizeof count) count = -1;
  close(fd);
  return count;
}

// Feeds the same complete packet count times through one parser. The final check compares the
// packets delivered with the passes made, so a parse that yields nothing does not pass for a fast
// one.
void ParseLoop(const std::string& wire, int count) {
  TIMPacketParser parser;
  uint64_t n = 0;
  for (int i = 0; i < count; ++i)
    ParseIMPacketStream(parser, reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), [&](TIMPacket*) { ++n; });
  if (n != static_cast<uint64_t>(count)) std::fprintf(stderr, "parse mismatch\n");
}

// Names the four sizes main uses. Anything unlisted is called "512KB", so a new size needs its own
// case.
const char* SizeName(size_t s) {
  switch (s) {
    case 0:
      return "0B";
    case 1024:
      return "1KB";
    case 65536:
      return "64KB";
    default:
      return "512KB";
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  // Handled before any engine or socket exists, so a profile holds little besides building the
  // packet and parsing it.
  if (argc > 3 && std::strcmp(argv[1], "--parse-only") == 0) {
    ParseLoop(PacketBytes(std::strtoul(argv[2], nullptr, 10)), std::atoi(argv[3]));
    return 0;
  }
  rlimit rl{};
  getrlimit(RLIMIT_NOFILE, &rl);
  // Both ends of 1000 connections are open in this process and need 2000 descriptors, hence the
  // raised soft limit.
  rl.rlim_cur = rl.rlim_max;
  setrlimit(RLIMIT_NOFILE, &rl);
  char dir[] = "/tmp/bench_packet.XXXXXX";
  if (mkdtemp(dir)) SysLog().SetLogDir(dir);
  TNetSettings settings;
  settings.WatchInterval = 100;
  TNetRuntime runtime(settings);

  const size_t sizes[] = {0, 1024, 65536, 524288};
  // Packets per run on one connection, by size; 1000 connections share the same total.
  const int totals[] = {smoke ? 2000 : 1000000, smoke ? 200 : 200000, smoke ? 20 : 4000, smoke ? 4 : 500};
  const int connCounts[] = {1, smoke ? 20 : 1000};
  for (int ci = 0; ci < 2; ++ci) {
    int conns = connCounts[ci];
    TLoopback link(conns);
    for (int si = 0; si < 4; ++si) {
      // Splits the total over the connections, with at least one packet each: 1000000 / 1000 gives
      // 1000 per connection, while 500 / 1000 gives 0 and is lifted to 1, so that run sends 1000
      // packets in all.
      int perConn = std::max(1, totals[si] / conns);
      TResult r = link.Run(sizes[si], perConn);
      std::printf("text_%s_%dconn_packets: %.0f packets/s\n", SizeName(sizes[si]), conns, r.packets / r.seconds);
      std::printf("text_%s_%dconn_throughput: %.1f MB/s\n", SizeName(sizes[si]), conns, r.bytes / r.seconds / 1e6);
      std::fflush(stdout);
    }
  }
  for (size_t s : sizes) {
    std::string wire = PacketBytes(s);
    int count = smoke ? 10 : (s >= 65536 ? 2000 : 200000);
    ParseLoop(wire, 10);  // warm up
    // The count includes creating the parser and the loop itself; dividing by count spreads that
    // over the packets, 200000 of them for small sizes in a full run.
    long long ins = CountInstructions([&] { ParseLoop(wire, count); });
    if (ins < 0)
      std::printf("text_%s_instructions_per_packet: unsupported (use --parse-only under callgrind)\n", SizeName(s));
    else
      std::printf("text_%s_instructions_per_packet: %.0f instructions\n", SizeName(s), static_cast<double>(ins) / count);
  }
  return 0;
}
