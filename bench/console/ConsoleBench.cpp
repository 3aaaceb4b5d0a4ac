// Round trips of the console's request tasks against an instant scripted loopback server,
// with 1, 4 and 16 tasks: requests per second, p50/p99 latency, connections per 1000 requests.
#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "ScriptedServer.h"
#include "console/net/IMHttpTask.h"
#include "console/net/IMPacket.h"
#include "console/net/NetWorkStartup.h"
#include "log/SysLog.h"

using namespace corlane;

namespace {
using Clock = std::chrono::steady_clock;

/// One page: asks again as soon as each answer is in, until the shared budget is spent.
class TLoadPage : public QObject {
 public:
  // The budget, the latency list, the event loop and the running count belong to main and are
  // shared by all pages of a round. Everything happens on the one event-loop thread, so no lock is
  // needed. The task is a child of the page and is deleted with it.
  TLoadPage(int Port, int& Budget, std::vector<double>& Latencies, QEventLoop& Loop, int& Running)
      : FTask(new TIMHttpTask(this)), FPort(Port), FBudget(Budget), FLatencies(Latencies), FLoop(Loop), FRunning(Running) {
    QObject::connect(FTask, &TIMHttpTask::OnHttpOver, this, [this](TIMHttpTask*, TIMPacket* p) {
      // The latency is recorded for failed requests too, so the list ends up with one entry per
      // request. A null packet is what marks a failure.
      FLatencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - FSent).count());
      if (!p) ++Failures;
      Next();
    });
  }
  // Sends one request or, with the budget spent, retires the page. With 4 pages and a budget of
  // 300, exactly 300 requests go out; then each page finds 0 once, the running count falls from 4
  // to 0, and the last page ends the loop.
  void Next() {
    if (FBudget <= 0) {
      if (--FRunning == 0) FLoop.quit();
      return;
    }
    --FBudget;
    auto* p = new TIMPacket();
    p->SetCmd("GetID");
    p->Heads() = {{"typeid", 1}, {"Request-Session", {{"CurrProcessState", 4}}}};
    // One start time per page is enough, because a page never has more than one request under way.
    FSent = Clock::now();
    FTask->Request("127.0.0.1", FPort, p, 30000);
    // Gives up the page's own reference once the request has been handed over; without it each
    // round trip would leave a packet behind.
    p->Release();
  }
  int Failures = 0;

 private:
  TIMHttpTask* FTask;
  int FPort;
  int& FBudget;
  std::vector<double>& FLatencies;
  QEventLoop& FLoop;
  int& FRunning;
  Clock::time_point FSent;
};

// Sorts the caller's list in place, so the order of arrival is lost. For 300 values, 0.50 picks
// index 150 and 0.99 index 297; the clamp keeps a q of 1 inside the list. An empty list gives 0.
double Percentile(std::vector<double>& v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  // The process id keeps runs at the same time out of each other's log folder, which is deleted at
  // the end.
  const auto folder = std::filesystem::temp_directory_path() / ("orv-console-bench-" + std::to_string(::getpid()));
  SysLog().SetLogDir(folder.string());
  int failures = 0;
  {
    TConsoleNetRuntime runtime(TConsoleNetSettings{}, false);
    for (int tasks : {1, 4, 16}) {
      // A new server for each task count, so that Accepted covers this round alone.
      TScriptedServer server;
      const int total = smoke ? 300 : 20000;
      int budget = total, running = tasks;
      std::vector<double> latencies;
      latencies.reserve(static_cast<size_t>(total));
      QEventLoop loop;
      // Declared after the loop, the list and the counters, so the pages are destroyed before the
      // things they refer to.
      std::vector<std::unique_ptr<TLoadPage>> pages;
      for (int i = 0; i < tasks; ++i)
        pages.push_back(std::make_unique<TLoadPage>(server.Port(), budget, latencies, loop, running));
      const auto t0 = Clock::now();
      // Each page needs this first push; afterwards its own answers drive it. The budget is far
      // above 16, so no page can retire here, before the loop is running.
      for (auto& p : pages) p->Next();
      loop.exec();
      const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
      for (auto& p : pages) failures += p->Failures;
      std::printf("console_roundtrip_%d_tasks: %.0f requests/s\n", tasks, total / seconds);
      std::printf("console_roundtrip_%d_tasks_p50: %.1f us\n", tasks, Percentile(latencies, 0.50));
      std::printf("console_roundtrip_%d_tasks_p99: %.1f us\n", tasks, Percentile(latencies, 0.99));
      // Shows how well connections are reused: 4 connections for 20000 requests print 0.20, while
      // a new one for every request would print 1000.
      std::printf("console_roundtrip_%d_tasks_connections_per_1000: %.2f connections\n", tasks,
                  server.Accepted() * 1000.0 / total);
    }
  }
  std::filesystem::remove_all(folder);
  if (failures) std::fprintf(stderr, "console_bench: %d requests failed\n", failures);
  return failures ? 1 : 0;
}
