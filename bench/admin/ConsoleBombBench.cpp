// The console port under zip bombs: the "GetID" latency of a logged-in console while 20
// connections without a token keep sending ~61 KB packets whose "ZIP" content inflates to
// 63 MiB, and the memory the process grows by meanwhile.
//
//   console_bomb_bench [--smoke]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ConsoleClient.h"
#include "Percentile.h"
#include "TempDir.h"
#include "TestDb.h"
#include "TestKeys.h"
#include "base/Digest.h"
#include "net/NetRuntime.h"
#include "packet/ZipContent.h"
#include "server/DataManagerServer.h"

namespace {
using Clock = std::chrono::steady_clock;

// Resident memory of the whole process in kB, as Linux reports it. The six characters of the label
// are cut off, stol skips the blanks after it and stops at the unit. Without such a line the
// result is 0.
long RssKb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const int requests = smoke ? 20 : 200, bombers = 20;
  TempDir dir;
  const std::string folder = dir.path() + "/";
  InstallTestKeys(dir.path());

  const char* db = "bomb_bench";
  CreateTestDatabase(db);
  RunTestSql(db, "INSERT INTO manager_user (logname, password, companyid) VALUES ('admin', '" + MD5String("pw") + "', 0);");
  WriteTestDbIni(folder + "db.ini", db);

  // Declared outside the block so that it outlives the server, pool and runtime, which are torn
  // down before main returns it.
  int rc = 0;
  {
    TNetRuntime runtime;
    TConnectionPool pool(TDbIniOptions::Server(folder + "db.ini"));
    TDbProvideCeneterServer centre(pool, folder);
    TDataManagerServer server(centre);
    if (!server.Run("127.0.0.1", 0, 8)) return 1;
    const int port = server.Port();
    TConsoleClient console(port);
    // Two minutes per request, so that a slow answer under load is recorded as a latency rather
    // than counted as a failure.
    console.TimeoutMs = 120000;
    if (console.LogIn("admin", "pw", 0).ResponseNo() != 200) return 1;
    // Sequential requests, at most n of them and for at most Budget seconds.
    auto measure = [&](int n, double Budget) {
      std::vector<double> lat;
      const auto start = Clock::now();
      for (int i = 0; i < n && Ms(start) < Budget * 1000; ++i) {
        const auto t0 = Clock::now();
        if (!console.Ask("GetID", {{"typeid", 1}}).Ok) {
          std::fprintf(stderr, "GetID not answered\n");
          rc = 1;
          break;
        }
        lat.push_back(Ms(t0));
      }
      return lat;
    };
    const std::vector<double> quiet = measure(requests, 60);
    std::printf("console_getid_p50_quiet: %.3f ms\n", Percentile(quiet, 0.5));

    // 63 << 20 is 66060288 zero bytes, which compress very well. The packet is built once, and the
    // bombers only read it, so they share it without a lock.
    const std::string bomb = ZipBytes(std::string(63 << 20, '\0'));
    // Taken after the packet is built, so the packet itself is not counted as growth. The bombers
    // run in this same process, so their threads and buffers are.
    const long rss0 = RssKb();
    std::atomic<bool> stop{false};
    std::atomic<long> refused{0}, closed{0};
    std::vector<std::thread> threads;
    for (int b = 0; b < bombers; ++b)
      threads.emplace_back([&] {
        // The inner loop keeps one connection for as long as it gets answers. When an Ask fails,
        // the outer loop opens a new one, so the load goes on even if the server drops
        // connections.
        while (!stop.load()) {
          TConsoleClient c(port);
          c.TimeoutMs = 120000;
          while (!stop.load()) {
            // The client has not logged in, so the request carries no token. Any answer counts as
            // refused, a missing one as closed.
            if (!c.Ask("GetID", {{"typeid", 1}, {"Content-Encoding", "ZIP"}}, bomb).Ok) {
              ++closed;
              break;
            }
            ++refused;
          }
        }
      });
    // Every bomber has its first packet on the way before the console measures.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto t0 = Clock::now();
    // The answers of the warm-up second are subtracted later, so the rate covers only the time in
    // which the console was measured.
    const long answered0 = refused.load();
    const std::vector<double> loaded = measure(requests / 2, smoke ? 20 : 90);
    const double seconds = Ms(t0) / 1000;
    const long answered = refused.load() - answered0;
    // Read while the bombers are still at work; after the join their connections and buffers would
    // be gone from the figure.
    const long rss1 = RssKb();
    stop.store(true);
    // The threads hold references to the packet, the flag and the counters, so they must end
    // before this block does. Each one first finishes the request it is in, which can take up to
    // its timeout.
    for (auto& t : threads) t.join();
    std::printf("console_bomb_packet_bytes: %zu bytes\n", bomb.size());
    std::printf("console_getid_answered_under_%d_bombers: %zu count\n", bombers, loaded.size());
    std::printf("console_getid_p50_under_%d_bombers: %.3f ms\n", bombers, Percentile(loaded, 0.5));
    std::printf("console_getid_p99_under_%d_bombers: %.3f ms\n", bombers, Percentile(loaded, 0.99));
    std::printf("console_bombs_answered_per_s: %.0f 1/s\n", answered / seconds);
    std::printf("console_bomb_connections_closed: %ld count\n", closed.load());
    std::printf("console_rss_growth_under_bombers: %.1f MB\n", static_cast<double>(rss1 - rss0) / 1024);
    server.Stop();
  }
  return rc;
}
