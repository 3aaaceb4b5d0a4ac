// net_bench: loopback figures of the engine. Prints "name: value unit" lines.
//   line echo, 1 and 1000 connections: echoed lines per second and MB/s;
//   a 256 MB file sent by a connection, next to plain sendfile(2) on the same machine.
//   --smoke: a short run with small sizes (CI).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "EchoServer.h"
#include "Sockets.h"
#include "log/SysLog.h"
#include "net/NetRuntime.h"
#include "net/SvrNetIoHandler.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void Print(const std::string& name, double v, const char* unit) { std::printf("%s: %.1f %s\n", name.c_str(), v, unit); }

// Pipelined line echo: every connection keeps Window lines in flight.
void LineEcho(int conns, int window, double secs) {
  TSvrCompletionPortEngine serverEngine, clientEngine;
  TEchoServer server(serverEngine, "");
  if (!server.Start(0)) {
    std::fprintf(stderr, "listen failed\n");
    return;
  }
  const std::string payload(98, 'e');  // 100 bytes with CR LF
  std::atomic<bool> running{true};
  std::atomic<int64_t> echoed{0};
  std::vector<TRef<TSvrNetIoHandler>> clients;
  for (int i = 0; i < conns; ++i) {
    int fd = ConnectTcp(server.Port());
    if (fd < 0) {
      std::fprintf(stderr, "connect failed\n");
      break;
    }
    auto* io = new TSvrNetIoHandler(clientEngine, fd, "client");
    io->SetTimeout(600000);
    // The callback refers to payload, running and echoed in this stack frame, which is why the
    // clients are closed and clientEngine is flushed before the function returns.
    io->OnLine = [&](TSvrNetIoHandler* c, const std::string&) {
      echoed.fetch_add(1, std::memory_order_relaxed);
      // Each echo triggers one new line, so the number in flight stays at the window. Once running
      // is false, late echoes are still read but not replaced, and the pipeline empties.
      if (running.load(std::memory_order_relaxed)) c->WriteLine(payload);
      c->ReadLine(1024);
    };
    clients.push_back(TRef<TSvrNetIoHandler>::Share(io));
    io->ReadLine(1024);
  }
  // Fills the pipelines: 1000 connections with a window of 4 start with 4000 lines in flight.
  for (auto& c : clients)
    for (int w = 0; w < window; ++w) c->WriteLine(payload);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // warm up
  // The counter is sampled twice instead of being reset, which leaves the warm-up lines out of the
  // rate. The division uses the measured time, since a sleep may last longer than asked.
  int64_t n0 = echoed.load();
  auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(secs));
  int64_t n1 = echoed.load();
  auto t1 = Clock::now();
  running = false;
  double rate = static_cast<double>(n1 - n0) / Seconds(t0, t1);
  std::string name = "line_echo_" + std::to_string(conns) + "conn";
  Print(name + "_packets", rate, "packets/s");
  // Counts one direction only: 200000 lines/s of 100 bytes print as 20.0 MB/s.
  Print(name + "_throughput", rate * 100 / 1e6, "MB/s");
  for (auto& c : clients) c->Close();
  FlushEngine(clientEngine);
  server.Stop();
}

// Reads and discards until total bytes have come. It also ends on a closed connection or an error,
// so that the join in the caller returns.
void Drain(int fd, int64_t total) {
  std::vector<char> buf(1 << 20);
  int64_t got = 0;
  while (got < total) {
    ssize_t k = ::recv(fd, buf.data(), buf.size(), 0);
    if (k <= 0) break;
    got += k;
  }
}

double PlainSendfile(const std::string& path, int64_t size) {
  auto [s, c] = TcpPair();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  auto t0 = Clock::now();
  // The reader has to run beside the sender: the file is larger than the socket buffers, and a
  // blocking send would stop once they are full.
  std::thread reader(Drain, c, size);
  off_t off = 0;
  while (off < size) {
    // sendfile advances off itself and may send less than asked, so each pass asks for the
    // remainder.
    ssize_t k = ::sendfile(s, fd, &off, static_cast<size_t>(size - off));
    if (k <= 0) break;
  }
  // Joined before the end time is taken, so the figure covers the last byte received and not just
  // the last byte queued.
  reader.join();
  auto t1 = Clock::now();
  ::close(fd);
  ::close(s);
  ::close(c);
  return static_cast<double>(size) / Seconds(t0, t1) / 1e6;
}

// Timed like PlainSendfile, from before the reader starts until it has everything, so that the two
// rates compare. Only c is closed by hand; s went to the handler.
double EngineFileSend(TSvrCompletionPortEngine& engine, const std::string& path, int64_t size) {
  auto [s, c] = TcpPair();
  auto* io = new TSvrNetIoHandler(engine, s, "file");
  TRef<TSvrNetIoHandler> ref = TRef<TSvrNetIoHandler>::Share(io);
  auto t0 = Clock::now();
  std::thread reader(Drain, c, size);
  io->WriteFile(path);
  reader.join();
  auto t1 = Clock::now();
  io->Close();
  FlushEngine(engine);
  ::close(c);
  return static_cast<double>(size) / Seconds(t0, t1) / 1e6;
}

void FileSend(const std::string& dir, int64_t size) {
  std::string path = dir + "/send.bin";
  {
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7);
    FILE* f = std::fopen(path.c_str(), "wb");
    // Writes whole 1 MiB blocks, so the file has exactly size bytes only for multiples of that, as
    // 16 MiB and 256 MiB are.
    for (int64_t done = 0; done < size; done += static_cast<int64_t>(block.size())) std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
  }
  TSvrCompletionPortEngine engine;
  double plain = 0, ours = 0;
  for (int round = 0; round < 3; ++round) {  // best of three, alternating
    plain = std::max(plain, PlainSendfile(path, size));
    ours = std::max(ours, EngineFileSend(engine, path, size));
  }
  std::string mb = std::to_string(size >> 20);
  Print("file_send_" + mb + "MB_engine", ours, "MB/s");
  Print("file_send_" + mb + "MB_plain_sendfile", plain, "MB/s");
  Print("file_send_engine_vs_sendfile", 100.0 * ours / plain, "%");
  std::filesystem::remove(path);
}

}  // namespace

int main(int argc, char** argv) {
  bool smoke = argc > 1 && !std::strcmp(argv[1], "--smoke");
  rlimit r{};
  ::getrlimit(RLIMIT_NOFILE, &r);
  // Raises the soft limit to the hard one: both ends of a connection live in this process, so 1000
  // connections take 2000 descriptors.
  r.rlim_cur = r.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &r);
  auto dir = std::filesystem::temp_directory_path() / ("net_bench." + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  SysLog().SetLogDir((dir / "logs").string());
  {
    TNetRuntime runtime{TNetSettings{}};
    double secs = smoke ? 0.3 : 3.0;
    LineEcho(1, 64, secs);
    LineEcho(smoke ? 10 : 1000, 4, secs);
    FileSend(dir.string(), smoke ? (16 << 20) : (int64_t{256} << 20));
  }
  // Runs after the block above has ended the runtime, because the log folder lies inside dir.
  std::filesystem::remove_all(dir);
  return 0;
}
