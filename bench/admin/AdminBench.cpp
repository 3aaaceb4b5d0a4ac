// The administration data server under load: the console's load road for a large
// organisation, and GetID / EmployeeAdd requests per second on 8 connections.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ConsoleClient.h"
#include "TempDir.h"
#include "TestDb.h"
#include "TestKeys.h"
#include "base/Digest.h"
#include "base/KeyStore.h"
#include "base/StringCipher.h"
#include "base/SuperObjectEx.h"
#include "config/PubConfiger.h"
#include "log/SysLog.h"
#include "net/NetRuntime.h"
#include "server/ManagerServerStart.h"

namespace {
using Clock = std::chrono::steady_clock;

// RUSAGE_SELF covers every thread of the process, so the server's work and that of the bench's own
// client threads are added together, user time plus system time. The value counts from process
// start, so a caller must subtract an earlier reading.
double CpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }
}  // namespace

int main(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const int employees = smoke ? 500 : 50000, depts = smoke ? 20 : 2000, adds = smoke ? 40 : 800, ids = smoke ? 200 : 8000;
  TempDir dir;
  const std::string folder = dir.path() + "/";
  InstallTestKeys(dir.path());
  PubConfiger().SetString("DataBaseMainServer", "ip", "127.0.0.1");
  PubConfiger().SetInteger("DataBaseMainServer", "port", 0);

  const char* db = "admin_bench";
  CreateTestDatabase(db);
  SeedBenchOrganisation(db, employees, depts, MD5String("pw"));
  WriteTestDbIni(folder + "db.ini", db);

  TNetRuntime runtime;
  TConnectionPool pool(TDbIniOptions::Server(folder + "db.ini"));
  TDbProvideCeneterServer centre(pool, folder);
  TDataManagerServer server(centre);
  if (!server.Run("127.0.0.1", 0, 8)) return 1;
  const int port = server.Port();
  auto login = [&](TConsoleClient& c) { c.LogIn("admin", "pw", 0); };

  // The load road: companies, the company's departments, its users, then every
  // department's members over 8 connections.
  {
    // Opening and logging in all eight connections comes before the clock and the CPU reading, so
    // neither figure contains the logins.
    std::vector<std::unique_ptr<TConsoleClient>> conns;
    for (int i = 0; i < 8; ++i) {
      conns.push_back(std::make_unique<TConsoleClient>(port));
      login(*conns.back());
    }
    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();
    size_t bytes = 0;
    // These three run one after another on the first connection, before the threads start. Only
    // the size of each answer's Content is added, not its heads.
    bytes += conns[0]->Ask("GetEnterPriseInfo", {{"eid", 0}}).Content.size();
    bytes += conns[0]->Ask("GetDepartmentInfoStream", {{"eid", "1"}}).Content.size();
    bytes += conns[0]->Ask("getusersStream", {{"eid", 1}}).Content.size();
    std::vector<std::thread> threads;
    std::atomic<size_t> memberBytes{0};
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        // Pipelined: the server answers in order, one at a time per connection.
        int sent = 0;
        // Thread t takes every eighth department from 1 + t, so no two threads ask for the same
        // one. With 20 departments, thread 0 asks for 1, 9 and 17 and thread 4 for 5 and 13.
        for (int d = 1 + t; d <= depts; d += 8, ++sent)
          conns[t]->Send("GetEmployeeInfo", {{"eid", "1"}, {"dept", std::to_string(1000000 + d)}});
        // Exactly as many answers are read as were sent; one Read more would wait for an answer
        // nobody asked for. The sum is atomic because all eight threads add to it.
        for (int i = 0; i < sent; ++i) memberBytes += conns[t]->Read().Content.size();
      });
    for (auto& th : threads) th.join();
    std::printf("load_road_%d_employees_%d_departments: %.3f s\n", employees, depts, Seconds(t0));
    std::printf("load_road_process_cpu: %.3f s\n", CpuSeconds() - cpu0);
    std::printf("load_road_answer_bytes: %zu bytes\n", bytes + memberBytes.load());
  }

  // Splits total requests over eight threads by index, so each i from 0 to total - 1 is used once.
  // Each thread opens its own connection and logs in after the clock has started, so the rate
  // includes eight logins.
  auto rate = [&](const char* name, int total, auto&& request) {
    std::vector<std::thread> threads;
    const auto t0 = Clock::now();
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        TConsoleClient c(port);
        login(c);
        for (int i = t; i < total; i += 8) request(c, i);
      });
    for (auto& th : threads) th.join();
    std::printf("%s_8_connections: %.0f requests/s\n", name, total / Seconds(t0));
  };
  rate("GetID", ids, [](TConsoleClient& c, int) { c.Ask("GetID", {{"typeid", 1}}); });
  rate("EmployeeAdd", adds, [](TConsoleClient& c, int i) {
    // The index makes each user name unique within the run. The departments cycle through 1000001
    // to 1000020, which the load road above also asks for at the smoke size of 20.
    c.Ask("EmployeeAdd", {{"eid", "1"},
                          {"username", "new" + std::to_string(i)},
                          {"password", MD5String("x")},
                          {"dept", std::to_string(1000001 + i % 20)}});
  });
  server.Stop();
  return 0;
}
