// The console's load road against the real `server manager` (own folder, private MariaDB)
// for a 50 000-employee organisation: the company list, the company's departments and users,
// then every department's members over 8 request tasks, as the administration server's own
// load-road bench (bench/admin) asks over 8 connections. The same road by a plain blocking
// client that pipelines (what bench/admin does) against the same server is the baseline.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "ServerProgram.h"
#include "TestDb.h"
#include "TestSupport.h"
#include "base/Digest.h"
#include "base/KeyStore.h"
#include "base/StringCipher.h"
#include "console/net/ConsoleHeads.h"
#include "console/net/IMHttpTask.h"
#include "console/net/IMPacket.h"
#include "console/net/NetConnector.h"
#include "console/net/NetWorkEngine.h"
#include "console/net/NetWorkStartup.h"
#include "sys/SharedMemory.h"

using namespace corlane;

namespace {
using Clock = std::chrono::steady_clock;

double CpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

/// A task that sends one request at a time and runs the loop until its answer is in.
class TAsker : public QObject {
 public:
  TAsker() : FTask(new TIMHttpTask(this)) {
    QObject::connect(FTask, &TIMHttpTask::OnHttpOver, this, [this](TIMHttpTask*, TIMPacket* p) {
      if (p) Bytes += static_cast<size_t>(p->ContentSize());
      Waited += std::chrono::duration<double>(Clock::now() - Sent).count();
      ++Answers;
      Answer = p ? JsonInt(p->Heads(), "ResponseNo", 0) : -999;
      if (OnAnswer) OnAnswer(p);
    });
  }
  void Send(const std::string& Cmd, TJson Heads) {
    Sent = Clock::now();
    auto* p = new TIMPacket();
    p->SetCmd(Cmd);
    p->SetHeads(std::move(Heads));
    FTask->Request(ServerHost, ServerPort, p, 30000);
    p->Release();
  }
  /// Sends and waits for the answer.
  void Ask(const std::string& Cmd, TJson Heads) {
    QEventLoop loop;
    OnAnswer = [&](TIMPacket*) { loop.quit(); };
    Send(Cmd, std::move(Heads));
    loop.exec();
    OnAnswer = nullptr;
  }
  std::function<void(TIMPacket*)> OnAnswer;
  size_t Bytes = 0;
  int Answer = 0;
  Clock::time_point Sent;
  double Waited = 0;  // seconds between request and answer, summed
  int Answers = 0;

 private:
  TIMHttpTask* FTask;
};

/// A plain blocking client over one connection (the baseline).
class TRawClient {
 public:
  explicit TRawClient(int Port) {
    FFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(Port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::perror("connect");
  }
  ~TRawClient() { ::close(FFd); }
  void Send(const std::string& Cmd, TJson Heads) {
    if (!Token.empty()) Heads["Token"] = Token;
    const std::string s = Cmd + " 0\r\n" + JsonToAscii(Heads) + "\r\n";
    ::send(FFd, s.data(), s.size(), MSG_NOSIGNAL);
  }
  /// One answer's heads; its content size is added to Bytes.
  TJson Read() {
    std::string l1, l2;
    if (!Line(l1) || !Line(l2)) return {};
    const size_t n = std::stoul(l1.substr(l1.rfind(' ') + 1));
    while (FBuf.size() < n)
      if (!Fill()) return {};
    FBuf.erase(0, n);
    Bytes += n;
    return ParseJson(l2);
  }
  TJson Ask(const std::string& Cmd, TJson Heads) {
    Send(Cmd, std::move(Heads));
    return Read();
  }
  std::string Token;
  size_t Bytes = 0;

 private:
  bool Fill() {
    char b[65536];
    const ssize_t n = ::recv(FFd, b, sizeof b, 0);
    if (n <= 0) return false;
    FBuf.append(b, static_cast<size_t>(n));
    return true;
  }
  bool Line(std::string& Out) {
    size_t p;
    while ((p = FBuf.find("\r\n")) == std::string::npos)
      if (!Fill()) return false;
    Out = FBuf.substr(0, p);
    FBuf.erase(0, p + 2);
    return true;
  }
  int FFd = -1;
  std::string FBuf;
};

/// The road by the baseline client: lists on one connection, members pipelined over 8.
double RawRoad(int Port, int Depts, const TJson& Login) {
  std::vector<std::unique_ptr<TRawClient>> conns;
  for (int i = 0; i < 8; ++i) {
    conns.push_back(std::make_unique<TRawClient>(Port));
    conns.back()->Token = JsonText(conns.back()->Ask("LogIn", Login), "Token");
  }
  const auto t0 = Clock::now();
  conns[0]->Ask("GetEnterPriseInfo", {{"eid", 0}});
  conns[0]->Ask("GetDepartmentInfoStream", {{"eid", "1"}});
  conns[0]->Ask("getusersStream", {{"eid", 1}, {"dept", ""}});
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      int sent = 0;
      for (int d = 1 + t; d <= Depts; d += 8, ++sent)
        conns[t]->Send("GetEmployeeInfo", {{"eid", "1"}, {"dept", std::to_string(1000000 + d)}});
      for (int i = 0; i < sent; ++i) conns[t]->Read();
    });
  for (auto& th : threads) th.join();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const int employees = smoke ? 500 : 50000, depts = smoke ? 20 : 2000;
  TempDir folder;
  const std::string keys = InstallTestKeys(folder.path());
  const char* db = "console_road_bench";
  CreateTestDatabase(db);
  SeedBenchOrganisation(db, employees, depts, MD5String("pw"));
  TServerProgram server(ORV_MANAGER_SERVER, ORV_TESSALOY_LIBRARY, keys);
  WriteTestDbIni(server.File("db.ini"), db);
  const int port = FreeTcpPort();
  server.WriteFile("config.ini", "[DataBaseMainServer]\nip=127.0.0.1\nport=" + std::to_string(port) + "\n");
  server.Start("manager");
  if (!server.WaitStarted()) {
    std::fprintf(stderr, "%s\n", server.Log().c_str());
    return 1;
  }
  ServerHost = "127.0.0.1";
  ServerPort = port;
  const TJson login = {{"UserName", "admin"},
                       {"CompanyID", 0},
                       {"PassWord", EncryptString(MD5String("pw"), KeyStore().Require(Keys::ConsoleLoginKeyText))}};
  const double raw = RawRoad(port, depts, login);
  std::printf("baseline_load_road_%d_employees_%d_departments: %.3f s\n", employees, depts, raw);
  int failures = 0;
  {
    TConsoleNetRuntime runtime(TConsoleNetSettings{}, false);
    std::vector<std::unique_ptr<TAsker>> tasks;
    for (int i = 0; i < 8; ++i) tasks.push_back(std::make_unique<TAsker>());
    tasks[0]->Ask("LogIn", login);
    if (tasks[0]->Answer != 200) {
      std::fprintf(stderr, "console_road_bench: the login failed\n");
      return 1;
    }
    tasks[0]->Bytes = 0;
    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();
    for (auto [cmd, heads] : {std::pair<const char*, TJson>{"GetEnterPriseInfo", {{"eid", 0}}},
                              {"GetDepartmentInfoStream", {{"eid", "1"}}},
                              {"getusersStream", {{"eid", 1}, {"dept", ""}}}}) {
      const auto t = Clock::now();
      tasks[0]->Ask(cmd, heads);
      std::printf("console_load_road_%s: %.3f s\n", cmd, std::chrono::duration<double>(Clock::now() - t).count());
    }
    const double listSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    // Every department's members, 8 tasks, one request in flight each.
    for (auto& t : tasks) t->Waited = 0, t->Answers = 0;
    QEventLoop loop;
    int next = 1, running = 8;
    for (auto& t : tasks) {
      TAsker* self = t.get();
      self->OnAnswer = [&, self](TIMPacket* p) {
        if (!p) ++failures;
        if (next > depts) {
          if (--running == 0) loop.quit();
          return;
        }
        self->Send("GetEmployeeInfo", {{"eid", "1"}, {"dept", std::to_string(1000000 + next++)}});
      };
    }
    for (auto& t : tasks) t->Send("GetEmployeeInfo", {{"eid", "1"}, {"dept", std::to_string(1000000 + next++)}});
    loop.exec();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    size_t bytes = 0;
    double waited = 0;
    int answers = 0;
    for (auto& t : tasks) bytes += t->Bytes, waited += t->Waited, answers += t->Answers;
    std::printf("console_load_road_%d_employees_%d_departments: %.3f s\n", employees, depts, seconds);
    std::printf("console_load_road_over_baseline: %.0f %%\n", (seconds / raw - 1) * 100);
    std::printf("console_load_road_lists: %.3f s\n", listSeconds);
    std::printf("console_load_road_members_%d_requests_8_tasks: %.3f s\n", depts, seconds - listSeconds);
    std::printf("console_load_road_member_request_mean: %.3f ms\n", answers ? waited * 1000 / answers : 0.0);
    std::printf("console_load_road_console_cpu: %.3f s\n", CpuSeconds() - cpu0);
    std::printf("console_load_road_answer_bytes: %zu bytes\n", bytes);
    std::printf("console_load_road_connections: %llu connections\n",
                static_cast<unsigned long long>(runtime.Engine().Connector().ConnectCount()));
  }
  server.Stop();
  if (failures) std::fprintf(stderr, "console_road_bench: %d requests failed\n", failures);
  return failures ? 1 : 0;
}
