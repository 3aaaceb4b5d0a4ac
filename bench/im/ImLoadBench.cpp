// Load client of the main server: N users log in and register (at most C logins in flight,
// or all N connecting at once with --burst), then send one-to-one 100-byte messages to random
// online peers, saturated and paced. The servers (router, a login service, K main servers,
// each with its own engine and listener) run in a child process so that its memory can be
// measured alone; user i connects to main server i mod K. The login service is a stand-in
// that accepts every user, or with --provider the login service itself on libTessaloy.so and
// a private MariaDB holding the users (--validate-mode: [LoginMode] ValidateMode, default 1).
// With --forwarder the server process is the bare forwarder instead (BareForwarder.h: K threads,
// each with its own listener, answering LOGIN and REG unchecked and forwarding MSG), the floor;
// with --mqtt it is Debian's MQTT broker (mosquitto, on the same cores), measured by the same
// client speaking MQTT 3.1.1 (MqttWire.h): CONNECT and SUBSCRIBE as the login, PUBLISH at QoS 0.
//
// One more user per main server logs in first, unmeasured: the first login pays for the login
// cache's load. Besides logins/s over the whole run, the rate over the middle 80 % of the
// completions ("steady") leaves out filling and draining the logins in flight.
//
// The client runs on --client-threads T threads (default 3; the logins too), which poll without
// sleeping while the server is saturated, so that one client thread is not the limit; --server-cpus pins
// the server process (taskset's list form). Under callgrind (valgrind --trace-children=yes) the
// server process's figures start when its servers are up and end with the run.
//
//   im_load_bench [--smoke] [--users N,N,...] [--messages M] [--concurrency C] [--burst]
//                 [--mains K] [--client-threads T] [--rates R,R,...] [--logins-only]
//                 [--provider [--validate-mode V]] [--forwarder | --mqtt] [--server-cpus 0-3]
//   im_load_bench [--smoke] --publish-lists   (server memory after 60 publish lists of 3 x 1 MB)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "BareForwarder.h"
#include "FreePort.h"
#include "MqttWire.h"
#include "Percentile.h"
#include "RouterRig.h"
#include "TempDir.h"
#include "TessaloyHost.h"
#include "TestDb.h"
#include "TestKeys.h"
#include "base/Digest.h"
#include "base/KeyStore.h"
#include "base/StringCipher.h"
#include "config/PubConfiger.h"
#include "im/IMDoMainServer.h"
#include "link/IMRouterDevice.h"
#include "log/SysLog.h"
#include "login/IMLoginServer.h"
#include "net/NetRuntime.h"
#include "net/SvrCompletionPortEngine.h"
#include "packet/IMHeads.h"
#include "packet/IMPacketParser.h"
#include "packet/PacketText.h"
#include "router/IMDoMainRouter.h"
#include "sys/SharedMemory.h"
#include "tessaloy/TessaloyBinding.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFirstUserId = 100000;
constexpr size_t kBodySize = 100;
constexpr const char* kPassword = "pw";
constexpr const char* kBenchDatabase = "bench_im";

double NowUs() { return std::chrono::duration<double, std::micro>(Clock::now().time_since_epoch()).count(); }

long RssKb(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// User plus system CPU time of process pid, in microseconds.
double CpuUs(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; rest >> field; ++i) {
    if (i == 14) utime = std::stod(field);
    if (i == 15) {
      stime = std::stod(field);
      break;
    }
  }
  return (utime + stime) * 1e6 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The TcpExt counter Name of this network namespace (-1 when unreadable).
long TcpExtCounter(const std::string& Name) {
  std::ifstream f("/proc/net/netstat");
  std::string names, values;
  while (std::getline(f, names) && std::getline(f, values)) {
    if (names.rfind("TcpExt:", 0) != 0) continue;
    std::istringstream n(names), v(values);
    std::string key, val;
    while (n >> key && v >> val)
      if (key == Name) return std::stol(val);
  }
  return -1;
}

// ---- the server side (child process) ----

// Stand-in login service: user "u<i>" is id kFirstUserId + i, key "K".
std::unique_ptr<TIMRouterDevice> StandInLogin(TSvrCompletionPortEngine& Engine, int RouterPort) {
  auto login = std::make_unique<TIMRouterDevice>(Engine);
  login->SetDeviceName("SystemLoginServer");
  login->SetRouterHost("127.0.0.1");
  login->SetRouterPort(RouterPort);
  TIMRouterDevice* dev = login.get();
  login->OnPacket = [dev](int32_t, const std::string& From, const TStringArray&, const TStringArray&, TSharedMemory* Content,
                          int32_t) {
    Content->SetPosition(0);
    TIMPacket* p = StreamToPacket(*Content);
    if (!p) return;
    const TJson& h = *p->HeadsObject();
    TIMPacket* a = new TIMPacket(false);
    a->SetCmd("UserValidateResult");
    CopyRequestSession(h, a->Heads());
    const std::string user = JsonText(h, "username");
    a->Heads()["Result"] = user.size() > 1 ? kFirstUserId + std::atoi(user.c_str() + 1) : -1;
    a->Heads()["UserPassword"] = "K";
    dev->SendPacket(a, From);
    a->Release();
    p->Release();
  };
  login->Run();
  return login;
}

// Pins the calling process to the cores of List ("0-3" or "0,2,4"); true when it is empty.
bool PinToCores(const std::string& List) {
  if (List.empty()) return true;
  cpu_set_t set;
  CPU_ZERO(&set);
  std::stringstream ss(List);
  for (std::string part; std::getline(ss, part, ',');) {
    const size_t dash = part.find('-');
    const int first = std::stoi(part.substr(0, dash));
    const int last = dash == std::string::npos ? first : std::stoi(part.substr(dash + 1));
    for (int c = first; c <= last; ++c) CPU_SET(c, &set);
  }
  return ::sched_setaffinity(0, sizeof set, &set) == 0;
}

// The server process of --forwarder: the bare forwarder on Threads threads, until SIGTERM.
[[noreturn]] void RunForwarder(int writeFd, int threads, const std::string& cpus) {
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &term, nullptr);
  if (!PinToCores(cpus)) _exit(6);
  TBareForwarder forwarder(threads);
  const std::vector<int> ports = forwarder.Ports();
  const size_t bytes = ports.size() * sizeof(int);
  if (::write(writeFd, ports.data(), bytes) != static_cast<ssize_t>(bytes)) _exit(5);
  int sig = 0;
  while (::sigwait(&term, &sig) != 0) {
  }
  _exit(0);
}

[[noreturn]] void RunServers(const std::string& folder, int writeFd, int mains, bool provider, const std::string& cpus) {
  // Keys, log and configuration come from the parent. SIGTERM is taken by sigwait below, so
  // every thread started from here blocks it.
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &term, nullptr);
  if (!PinToCores(cpus)) _exit(6);
  // Every user of the bench connects from 127.0.0.1, 10 000 of them at once before their login.
  TNetSettings settings;
  settings.MaxUncheckedPerAddress = 1 << 30;
  TNetRuntime net{settings};
  TRouterRig router("BenchRouter");
  const int routerPort = router.Port();

  TSvrCompletionPortEngine loginEngine;
  std::unique_ptr<TIMRouterDevice> standIn;
  std::unique_ptr<TTessaloyBinding> binding;
  std::unique_ptr<TImLoignServer> loginServer;
  if (provider) {
    binding = std::make_unique<TTessaloyBinding>();
    binding->Load(HostFolder());
    loginServer = std::make_unique<TImLoignServer>("127.0.0.1", routerPort, &loginEngine, *binding);
  } else {
    standIn = StandInLogin(loginEngine, routerPort);
  }
  TIMRouterDevice& login = standIn ? *standIn : *loginServer->RouterDevice();

  std::vector<std::unique_ptr<TIMDoMainServer>> servers;
  std::vector<int> ports;
  for (int k = 0; k < mains; ++k) {
    auto main = std::make_unique<TIMDoMainServer>();
    main->BindIP = "127.0.0.1";
    main->BindPort = FreeTcpPort();
    main->DoMainRouterPort = routerPort;
    main->PresenceServerPort = 0;
    main->IdFolder = folder + "/main" + std::to_string(k);
    std::filesystem::create_directories(main->IdFolder);
    if (!main->Run("BenchMain")) _exit(4);
    ports.push_back(main->ListenPort());
    servers.push_back(std::move(main));
  }
  for (auto& m : servers)
    while (!m->RouterActive()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  while (!login.IsReady()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Under callgrind the figures cover what follows the start, up to the parent's SIGTERM.
  CALLGRIND_ZERO_STATS;
  // IM_BENCH_ATTACH_WAIT=S: time to attach a tracer (strace -c -f -p PID) before the run.
  if (const char* wait = std::getenv("IM_BENCH_ATTACH_WAIT")) {
    std::fprintf(stderr, "server pid: %d\n", static_cast<int>(::getpid()));
    std::this_thread::sleep_for(std::chrono::seconds(std::atoi(wait)));
  }
  const size_t bytes = ports.size() * sizeof(int);
  if (::write(writeFd, ports.data(), bytes) != static_cast<ssize_t>(bytes)) _exit(5);
  int sig = 0;
  while (::sigwait(&term, &sig) != 0) {
  }
  CALLGRIND_DUMP_STATS;
  _exit(0);
}

// ---- the client side ----

struct TConn {
  int Fd = -1;
  int Index = 0;
  int State = 0;  // 0 greeting, 1 login sent, 2 reg sent, 3 registered
  std::string Challenge;
  std::string Out;
  TIMPacketParser Parser;
  Mqtt::TFrames Frames;
};

class TLoad {
 public:
  /// N connections of the users u<FirstUser> ... u<FirstUser + N - 1>.
  TLoad(std::vector<int> Ports, int N, int FirstUser = 0) : FPorts(std::move(Ports)), FFirstUser(FirstUser), FConns(N) {
    FEp = ::epoll_create1(0);
  }
  ~TLoad() {
    for (auto& c : FConns)
      if (c.Fd >= 0) ::close(c.Fd);
    for (auto& w : FWorkers)
      if (w.Ep != FEp) ::close(w.Ep);
    ::close(FEp);
  }

  /// Opens connection i (source addresses 127.0.0.2 .. 127.0.0.51) to main server i mod K.
  void ConnectOne(int i) { ConnectOne(i, FEp); }
  void ConnectOne(int i, int Ep) {
    TConn& c = FConns[i];
    c.Index = i;
    c.Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    int one = 1;
    ::setsockopt(c.Fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in src{};
    src.sin_family = AF_INET;
    src.sin_addr.s_addr = htonl(0x7F000002 + (i % 50));
    ::bind(c.Fd, reinterpret_cast<sockaddr*>(&src), sizeof src);
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(static_cast<uint16_t>(FPorts[static_cast<size_t>(i) % FPorts.size()]));
    dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(c.Fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst);
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLOUT | EPOLLET;
    ev.data.u32 = static_cast<uint32_t>(i);
    ::epoll_ctl(Ep, EPOLL_CTL_ADD, c.Fd, &ev);
    c.Parser.Begin();
    if (FMqtt) {
      c.Out = Mqtt::Connect("u" + std::to_string(FFirstUser + i));  // written once connected
      c.State = 1;
    }
  }

  /// Runs until every connection is registered, with at most Concurrency logins in flight
  /// (0: all connect at once); false on time-out.
  bool LoginAll(int Concurrency, double timeoutS) {
    if (FThreads > 1 && FConns.size() > 1) return LoginAllThreaded(Concurrency, timeoutS);
    const auto end = Clock::now() + std::chrono::duration<double>(timeoutS);
    int next = 0;
    const int n = static_cast<int>(FConns.size());
    FLoginLat.clear();
    FLoginDone.clear();
    FConnectAt.assign(static_cast<size_t>(n), 0);
    while (FRegistered < n) {
      while (next < n && (Concurrency <= 0 || next - FRegistered < Concurrency)) {
        FConnectAt[static_cast<size_t>(next)] = NowUs();
        ConnectOne(next++);
      }
      if (Clock::now() > end) {
        int states[4] = {0, 0, 0, 0};
        int errs = 0;
        for (auto& c : FConns) {
          states[std::clamp(c.State, 0, 3)]++;
          int e = 0;
          socklen_t l = sizeof e;
          ::getsockopt(c.Fd, SOL_SOCKET, SO_ERROR, &e, &l);
          if (c.State == 0 && e != 0 && errs++ < 3) std::fprintf(stderr, "conn %d error %s\n", c.Index, std::strerror(e));
        }
        std::fprintf(stderr, "registered %d; greeting %d, login sent %d, reg sent %d\n", FRegistered.load(), states[0], states[1],
                     states[2]);
        return false;
      }
      Poll(50);
    }
    return true;
  }

  /// The client threads log in their own connections (i mod threads), each keeping its share
  /// of the logins in flight.
  bool LoginAllThreaded(int Concurrency, double timeoutS) {
    const auto end = Clock::now() + std::chrono::duration<double>(timeoutS);
    const int n = static_cast<int>(FConns.size());
    const int threads = std::min(FThreads, n);
    FLoginLat.clear();
    FLoginDone.clear();
    FConnectAt.assign(static_cast<size_t>(n), 0);
    FWorkers.resize(static_cast<size_t>(threads));
    for (int t = 0; t < threads; ++t) {
      TWorker& w = FWorkers[static_cast<size_t>(t)];
      w.Ep = t == 0 ? FEp : ::epoll_create1(0);
      w.Rng.seed(12345 + static_cast<unsigned>(t));
      for (int i = t; i < n; i += threads) w.Own.push_back(i);
    }
    std::atomic<bool> late{false};
    auto run = [&](TWorker& w) {
      const int share = Concurrency <= 0 ? 0 : std::max(1, Concurrency / threads);
      const int mine = static_cast<int>(w.Own.size());
      int next = 0;
      while (w.Registered < mine) {
        while (next < mine && (share == 0 || next - w.Registered < share)) {
          const int i = w.Own[static_cast<size_t>(next++)];
          FConnectAt[static_cast<size_t>(i)] = NowUs();
          ConnectOne(i, w.Ep);
        }
        if (late.load() || Clock::now() > end) {
          late.store(true);
          return;
        }
        Poll(w.Ep, 50, &w);
      }
    };
    std::vector<std::thread> pool;
    for (size_t t = 1; t < FWorkers.size(); ++t) pool.emplace_back([&, t] { run(FWorkers[t]); });
    run(FWorkers[0]);
    for (auto& t : pool) t.join();
    for (auto& w : FWorkers) {
      FLoginLat.insert(FLoginLat.end(), w.LoginLat.begin(), w.LoginLat.end());
      FLoginDone.insert(FLoginDone.end(), w.LoginDone.begin(), w.LoginDone.end());
    }
    if (FRegistered.load() < n) {
      std::fprintf(stderr, "registered %d of %d\n", FRegistered.load(), n);
      return false;
    }
    return true;
  }

  /// Spreads the connections over Threads client threads, each with an epoll of its own,
  /// for the message phases (at the first one, unless the logins spread them).
  void SetThreads(int Threads) { FThreads = std::max(1, Threads); }
  /// Speaks MQTT to a broker instead of the main server's packets. Before the first connect.
  void SetMqtt(bool On) { FMqtt = On; }

  /// Sends Count messages with at most Window in flight (0: paced at Rate per second) from the
  /// client threads; collects latencies.
  bool Messages(int Count, int Window, double Rate, double timeoutS) {
    SplitConnections();
    FLat.clear();
    FSeen = std::make_unique<std::atomic<uint8_t>[]>(static_cast<size_t>(Count));
    FSeenCount = Count;
    FDelivered.store(0);
    FDuplicated.store(0);
    FSeqBase = FNextSeq;
    FNextSeq += Count;
    std::atomic<int> sent{0};
    std::atomic<bool> late{false};
    const int n = static_cast<int>(FConns.size());
    const double start = NowUs();
    FPhaseStart = start;
    const auto end = Clock::now() + std::chrono::duration<double>(timeoutS);
    auto run = [&](TWorker& w) {
      w.Lat.clear();
      std::uniform_int_distribution<size_t> own(0, w.Own.size() - 1);
      std::uniform_int_distribution<int> pick(0, n - 1);
      while (FDelivered.load() < Count) {
        if (late.load() || Clock::now() > end) {
          late.store(true);
          return;
        }
        for (int k = 0; k < 64; ++k) {
          int sq = sent.load();
          if (sq >= Count) break;
          if (Window > 0 && sq - FDelivered.load() >= Window) break;
          if (Window == 0 && sq >= (NowUs() - start) * Rate / 1e6) break;
          if (!sent.compare_exchange_weak(sq, sq + 1)) continue;
          const int from = w.Own[own(w.Rng)];
          int to = pick(w.Rng);
          if (to == from) to = (to + 1) % n;
          char body[kBodySize + 1];
          int len = std::snprintf(body, sizeof body, "%d %.3f ", FSeqBase + sq, NowUs());
          std::memset(body + len, 'x', kBodySize - static_cast<size_t>(len));
          if (FMqtt) {
            Send(FConns[from], Mqtt::Publish(Mqtt::Topic(kFirstUserId + to), std::string_view(body, kBodySize)));
            continue;
          }
          TJson h = NewJsonObject();
          h["Bodys"] = TJson::array({std::to_string(kFirstUserId + to)});
          Send(FConns[from], FormatPacketHead("MSG", &h, kBodySize) + std::string(body, kBodySize));
        }
        // Saturated, several client threads poll without sleeping: a sleeping thread is woken by
        // each delivery, and on loopback the server pays for that wakeup, as it would not for
        // clients on other machines. Paced, they sleep between their turns.
        Poll(w.Ep, Window == 0 ? 1 : (FWorkers.size() > 1 ? 0 : 10), &w);
      }
    };
    std::vector<std::thread> threads;
    for (size_t t = 1; t < FWorkers.size(); ++t) threads.emplace_back([&, t] { run(FWorkers[t]); });
    run(FWorkers[0]);
    for (auto& t : threads) t.join();
    for (auto& w : FWorkers) FLat.insert(FLat.end(), w.Lat.begin(), w.Lat.end());
    FElapsedS = (NowUs() - start) / 1e6;
    FLost = Count - FDelivered.load();
    return FLost == 0;
  }

  /// Queues Bytes on connection i.
  void SendOn(int i, const std::string& Bytes) { Send(FConns[i], Bytes); }
  /// A HEAT round trip on connection i: what was sent before has been handled.
  bool RoundTrip(int i, double timeoutS) {
    const int before = FHeats.load();
    Send(FConns[i], FMqtt ? Mqtt::PingReq() : FormatPacketHead("HEAT", nullptr, 0));
    const auto end = Clock::now() + std::chrono::duration<double>(timeoutS);
    while (FHeats == before) {
      if (Clock::now() > end) return false;
      Poll(10);
    }
    return true;
  }

  double ElapsedS() const { return FElapsedS; }
  int Lost() const { return FLost; }
  int Duplicated() const { return FDuplicated.load(); }
  double Percentile(double p) { return ::Percentile(FLat, p); }
  double LoginPercentile(double p) { return ::Percentile(FLoginLat, p); }
  /// When the q-th fraction of the logins had finished (NowUs), q in [0, 1].
  double LoginDoneAt(double q) { return ::Percentile(FLoginDone, q); }

 private:
  struct TWorker {
    int Ep = -1;
    std::vector<int> Own;
    std::mt19937 Rng;
    std::vector<double> Lat, LoginLat, LoginDone;
    int Registered = 0;
  };

  void SplitConnections() {
    if (!FWorkers.empty()) return;
    const int n = static_cast<int>(FConns.size());
    const int threads = std::min(FThreads, n);
    FWorkers.resize(static_cast<size_t>(threads));
    for (int t = 0; t < threads; ++t) {
      FWorkers[static_cast<size_t>(t)].Ep = t == 0 ? FEp : ::epoll_create1(0);
      FWorkers[static_cast<size_t>(t)].Rng.seed(12345 + static_cast<unsigned>(t));
    }
    for (int i = 0; i < n; ++i) {
      TWorker& w = FWorkers[static_cast<size_t>(i % threads)];
      w.Own.push_back(i);
      if (w.Ep == FEp) continue;
      ::epoll_ctl(FEp, EPOLL_CTL_DEL, FConns[static_cast<size_t>(i)].Fd, nullptr);
      epoll_event ev{};
      ev.events = EPOLLIN | EPOLLOUT | EPOLLET;
      ev.data.u32 = static_cast<uint32_t>(i);
      ::epoll_ctl(w.Ep, EPOLL_CTL_ADD, FConns[static_cast<size_t>(i)].Fd, &ev);
    }
  }

  void Poll(int ms) { Poll(FEp, ms, nullptr); }
  void Poll(int ep, int ms, TWorker* w) {
    epoll_event evs[512];
    int n = ::epoll_wait(ep, evs, 512, ms);
    for (int k = 0; k < n; ++k) {
      TConn& c = FConns[evs[k].data.u32];
      if (evs[k].events & EPOLLOUT) Flush(c);
      if (evs[k].events & EPOLLIN) Read(c, w);
    }
  }

  void Send(TConn& c, const std::string& bytes) {
    c.Out += bytes;
    Flush(c);
  }
  void Flush(TConn& c) {
    while (!c.Out.empty()) {
      ssize_t k = ::send(c.Fd, c.Out.data(), c.Out.size(), MSG_NOSIGNAL);
      if (k <= 0) return;
      c.Out.erase(0, static_cast<size_t>(k));
    }
  }

  void Read(TConn& c, TWorker* w) {
    char buf[65536];
    for (;;) {
      ssize_t k = ::recv(c.Fd, buf, sizeof buf, 0);
      if (k <= 0) return;
      size_t off = 0;
      while (FMqtt && off < static_cast<size_t>(k)) {
        size_t used = 0;
        std::string body;
        const uint8_t type = c.Frames.Feed(reinterpret_cast<uint8_t*>(buf) + off, static_cast<size_t>(k) - off, used, body);
        off += used;
        if (type) OnMqtt(c, type, body, w);
      }
      while (off < static_cast<size_t>(k)) {
        size_t used = 0;
        auto st = c.Parser.Feed(reinterpret_cast<uint8_t*>(buf) + off, static_cast<size_t>(k) - off, used);
        off += used;
        if (st == TIMParseStatus::HeadsReady) st = c.Parser.ContinueContent();
        if (st == TIMParseStatus::Complete) {
          TRef<TIMPacket> p = c.Parser.TakePacket();
          OnPacket(c, p.get(), w);
          c.Parser.Begin();
        } else if (st == TIMParseStatus::Bad) {
          std::fprintf(stderr, "bad packet from the server\n");
          return;
        }
      }
      // A short read emptied the socket; data that comes later raises a new edge. One recv
      // per delivery, not two: the client's own system calls are what it spends most on.
      if (static_cast<size_t>(k) < sizeof buf) return;
    }
  }

  void OnPacket(TConn& c, TIMPacket* p, TWorker* w) {
    const std::string& cmd = p->Cmd();
    if (cmd == "Challenge") {
      c.Challenge = JsonText(*p->HeadsObject(), "ChallengeCode");
      TJson h = NewJsonObject();
      h["LoginDevice"] = 0;
      h["CCode"] = MD5String(EncryptString(c.Challenge, KeyStore().Require(Keys::ClientKeyText)));
      h["UserName"] = "u" + std::to_string(FFirstUser + c.Index);
      h["CompanyID"] = 1;
      h["Ticket"] = MD5String(MD5String(kPassword) + c.Challenge);
      Send(c, FormatPacketHead("LOGIN", &h, 0));
      c.State = 1;
    } else if (cmd == "LOGINRSP") {
      const int32_t id = JsonInt(*p->HeadsObject(), "UserId", -1);
      if (JsonInt(*p->HeadsObject(), "Error", -1) != 0 || id <= 0) {
        if (FRefused++ < 3) std::fprintf(stderr, "login of u%d refused\n", c.Index);
        return;
      }
      TJson h = NewJsonObject();
      h["UserName"] = std::to_string(id);
      Send(c, FormatPacketHead("REG", &h, 0));
      c.State = 2;
    } else if (cmd == "REGRSP") {
      if (JsonInt(*p->HeadsObject(), "Error", -1) == 0) OnRegistered(c, w);
    } else if (cmd == "EMP_OTCNTUPT" || cmd == "HEATRSP") {
      ++FHeats;
    } else if (cmd == "MSG") {
      OnDelivered(p->HasContent() ? p->Content()->ToString() : std::string(), w);
    }
  }

  void OnMqtt(TConn& c, uint8_t Type, const std::string& Body, TWorker* w) {
    if (Type == Mqtt::CONNACK) {
      Send(c, Mqtt::Subscribe(Mqtt::Topic(kFirstUserId + FFirstUser + c.Index)));
      c.State = 2;
    } else if (Type == Mqtt::SUBACK) {
      OnRegistered(c, w);
    } else if (Type == Mqtt::PINGRESP) {
      ++FHeats;
    } else if (Type == Mqtt::PUBLISH) {
      OnDelivered(std::string(Mqtt::PublishPayload(Body)), w);
    }
  }

  void OnRegistered(TConn& c, TWorker* w) {
    c.State = 3;
    ++FRegistered;
    const double now = NowUs();
    (w ? w->LoginLat : FLoginLat).push_back(now - FConnectAt[static_cast<size_t>(c.Index)]);
    (w ? w->LoginDone : FLoginDone).push_back(now);
    if (w) ++w->Registered;
  }

  /// A message's body arrived: its sequence number and the time it was sent.
  void OnDelivered(const std::string& body, TWorker* w) {
    const int seq = std::atoi(body.c_str());
    const char* ts = std::strchr(body.c_str(), ' ');
    const double sentAt = ts ? std::atof(ts + 1) : 0;
    const int idx = seq - FSeqBase;
    if (!w || idx < 0 || idx >= FSeenCount) return;  // a late one of an earlier phase
    if (FSeen[static_cast<size_t>(idx)].exchange(1)) {
      ++FDuplicated;
      return;
    }
    w->Lat.push_back(NowUs() - sentAt);
    if (std::getenv("IM_BENCH_TRACE") && NowUs() - sentAt > 5000)
      std::fprintf(stderr, "slow %.1f ms sent at %.0f ms\n", (NowUs() - sentAt) / 1000, (sentAt - FPhaseStart) / 1000);
    ++FDelivered;
  }

  std::vector<int> FPorts;
  int FEp;
  int FFirstUser = 0;
  std::vector<TConn> FConns;
  std::atomic<int> FRegistered{0};
  std::atomic<int> FRefused{0};
  std::atomic<int> FDelivered{0};
  std::atomic<int> FDuplicated{0};
  int FLost = 0;
  std::atomic<int> FHeats{0};
  int FNextSeq = 0, FSeqBase = 0;
  int FThreads = 1;
  bool FMqtt = false;
  std::vector<TWorker> FWorkers;
  std::unique_ptr<std::atomic<uint8_t>[]> FSeen;
  int FSeenCount = 0;
  std::vector<double> FLat, FLoginLat, FLoginDone, FConnectAt;
  double FElapsedS = 0;
  double FPhaseStart = 0;
};

struct TOptions {
  bool Smoke = false;
  bool Burst = false;
  bool Provider = false;
  bool LoginsOnly = false;
  bool Forwarder = false;
  bool Mqtt = false;
  int ValidateMode = 1;
  int Concurrency = 500;
  int Mains = 1;
  int ClientThreads = 3;
  int Messages = 200000;
  std::vector<int> Rates = {20000, 40000};
  std::string ServerCpus;
};

// Ends the server process: SIGTERM (it leaves at once, dumping its callgrind figures when it
// runs under callgrind), SIGKILL when it has not gone after a minute.
void StopServers(pid_t child) {
  ::kill(child, SIGTERM);
  for (int i = 0; i < 6000; ++i) {
    if (::waitpid(child, nullptr, WNOHANG) == child) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

pid_t StartServers(const std::string& folder, int mains, std::vector<int>& ports, bool provider = false,
                   const std::string& cpus = {}, bool forwarder = false) {
  int pipeFd[2];
  if (::pipe(pipeFd) != 0) return -1;
  pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFd[0]);
    if (forwarder) RunForwarder(pipeFd[1], mains, cpus);
    RunServers(folder, pipeFd[1], mains, provider, cpus);
  }
  ::close(pipeFd[1]);
  ports.assign(static_cast<size_t>(mains), 0);
  const ssize_t want = static_cast<ssize_t>(ports.size() * sizeof(int));
  const ssize_t got = ::read(pipeFd[0], ports.data(), static_cast<size_t>(want));
  ::close(pipeFd[0]);
  if (got != want) {
    std::fprintf(stderr, "servers did not start\n");
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return -1;
  }
  return child;
}

// Debian's MQTT broker on a free loopback port, on the server's cores; its pid, or -1.
pid_t StartBroker(const std::string& folder, const std::string& cpus, std::vector<int>& ports) {
  const int port = FreeTcpPort();
  const std::string conf = folder + "/mosquitto.conf";
  std::ofstream(conf) << "listener " << port
                      << " 127.0.0.1\nallow_anonymous true\npersistence false\nset_tcp_nodelay true\nlog_dest none\n";
  const pid_t child = ::fork();
  if (child == 0) {
    if (!PinToCores(cpus)) _exit(6);
    ::execl("/usr/sbin/mosquitto", "mosquitto", "-c", conf.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 500; ++i) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool up = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    if (up) {
      ports = {port};
      return child;
    }
    if (::waitpid(child, nullptr, WNOHANG) == child) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::fprintf(stderr, "the broker (/usr/sbin/mosquitto, Debian's mosquitto) did not start\n");
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return -1;
}

int RunOne(const std::string& folder, int users, const TOptions& o) {
  std::vector<int> ports;
  const pid_t child = o.Mqtt ? StartBroker(folder, o.ServerCpus, ports)
                             : StartServers(folder, o.Mains, ports, o.Provider, o.ServerCpus, o.Forwarder);
  if (child < 0) return 1;
  int rc = 0;
  const std::string tag = "_n" + std::to_string(users) + (o.Mains > 1 ? "_k" + std::to_string(o.Mains) : std::string()) +
                          (o.Provider ? "_provider" : "") + (o.Forwarder ? "_forwarder" : "") + (o.Mqtt ? "_mqtt" : "");
  {
    // One login first, by a user outside the measured ones, on every main server, so that
    // the figures leave out what only the first login pays (the login cache's load).
    TLoad warm(ports, static_cast<int>(ports.size()), users);
    warm.SetMqtt(o.Mqtt);
    if (!warm.LoginAll(0, o.Smoke ? 20 : 120)) std::fprintf(stderr, "warm-up login timed out\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long rssBefore = RssKb(child);
    TLoad load(ports, users);
    load.SetThreads(o.ClientThreads);
    load.SetMqtt(o.Mqtt);
    const long overflowsBefore = TcpExtCounter("ListenOverflows");
    const double t0 = NowUs();
    double cpu0 = CpuUs(child);
    if (!load.LoginAll(o.Burst ? 0 : o.Concurrency, o.Smoke ? 20 : 120)) {
      std::fprintf(stderr, "logins timed out\n");
      rc = 1;
    } else {
      const double loginS = (NowUs() - t0) / 1e6;
      const long overflows = TcpExtCounter("ListenOverflows") - overflowsBefore;
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      const long rssAfter = RssKb(child);
      const std::string lt = tag + (o.Burst ? "_burst" : "_c" + std::to_string(o.Concurrency)) +
                             (o.ClientThreads > 1 ? "_t" + std::to_string(o.ClientThreads) : std::string());
      std::printf("im_logins_per_s%s: %.0f 1/s\n", lt.c_str(), users / loginS);
      // The whole figure includes filling and draining the window of logins in flight; the
      // middle 80 % of the completions give the rate once it is full.
      const double steadyUs = load.LoginDoneAt(0.9) - load.LoginDoneAt(0.1);
      if (steadyUs > 0) std::printf("im_logins_per_s_steady%s: %.0f 1/s\n", lt.c_str(), 0.8 * users / (steadyUs / 1e6));
      std::printf("im_login_first%s: %.1f ms\n", lt.c_str(), (load.LoginDoneAt(0) - t0) / 1000);
      std::printf("im_login_p50%s: %.1f ms\n", lt.c_str(), load.LoginPercentile(0.5) / 1000);
      std::printf("im_login_p99%s: %.1f ms\n", lt.c_str(), load.LoginPercentile(0.99) / 1000);
      std::printf("im_listen_overflows%s: %ld count\n", lt.c_str(), overflows);
      std::printf("im_server_cpu_per_login%s: %.1f us\n", lt.c_str(), (CpuUs(child) - cpu0) / users);
      std::printf("im_server_rss_per_idle_user%s: %.2f KB\n", tag.c_str(), static_cast<double>(rssAfter - rssBefore) / users);
      if (o.LoginsOnly) {
        StopServers(child);
        return rc;
      }
      const int count = o.Smoke ? 2000 : o.Messages;
      cpu0 = CpuUs(child);
      const double clientCpu0 = CpuUs(::getpid());
      if (load.Messages(count, 2000, 0, o.Smoke ? 20 : 120)) {
        std::printf("im_delivered_msgs_per_s%s: %.0f 1/s\n", tag.c_str(), count / load.ElapsedS());
        std::printf("im_server_cpu_per_msg%s: %.2f us\n", tag.c_str(), (CpuUs(child) - cpu0) / count);
        // Near 1e6 / the rate, the client, not the server, sets the rate.
        std::printf("im_client_cpu_per_msg%s: %.2f us\n", tag.c_str(), (CpuUs(::getpid()) - clientCpu0) / count);
        std::printf("im_delivery_p50_saturated%s: %.3f ms\n", tag.c_str(), load.Percentile(0.5) / 1000);
        std::printf("im_delivery_p99_saturated%s: %.3f ms\n", tag.c_str(), load.Percentile(0.99) / 1000);
      } else {
        std::fprintf(stderr, "messages lost or timed out\n");
        rc = 1;
      }
      int lost = load.Lost(), dup = load.Duplicated();
      for (int rate : o.Smoke ? std::vector<int>{2000} : o.Rates) {
        if (rc != 0) break;
        // Ten seconds at each rate: in two, one 20 ms pause of a shared host was already the p99.
        const int paced = o.Smoke ? 200 : rate * 10;
        const std::string rt = tag + "_at_" + std::to_string(rate / 1000) + "k_per_s";
        if (load.Messages(paced, 0, rate, o.Smoke ? 20 : 60)) {
          std::printf("im_delivery_p50%s: %.3f ms\n", rt.c_str(), load.Percentile(0.5) / 1000);
          std::printf("im_delivery_p99%s: %.3f ms\n", rt.c_str(), load.Percentile(0.99) / 1000);
        } else {
          std::fprintf(stderr, "paced messages at %d/s lost or timed out\n", rate);
          rc = 1;
        }
        lost += load.Lost();
        dup += load.Duplicated();
      }
      std::printf("im_messages_lost%s: %d count\n", tag.c_str(), lost);
      std::printf("im_messages_duplicated%s: %d count\n", tag.c_str(), dup);
    }
  }
  StopServers(child);
  return rc;
}

// One registered client sends Packets "PublishListUpdate" packets of three 1 MB names each;
// the server process's memory before and after.
int RunPublishLists(const std::string& folder, int Packets) {
  std::vector<int> ports;
  const pid_t child = StartServers(folder, 1, ports);
  if (child < 0) return 1;
  int rc = 0;
  {
    TLoad load(ports, 1);
    if (!load.LoginAll(1, 20) || !load.RoundTrip(0, 20)) {
      std::fprintf(stderr, "login timed out\n");
      rc = 1;
    } else {
      const long before = RssKb(child);
      for (int i = 0; i < Packets && rc == 0; ++i) {
        TJson h = NewJsonObject();
        h["bodys"] = NewJsonArray();
        for (int k = 0; k < 3; ++k)
          h["bodys"].push_back(std::string(1 << 20, static_cast<char>('a' + (i * 3 + k) % 26)) + std::to_string(i * 3 + k));
        load.SendOn(0, FormatPacketHead("PublishListUpdate", &h, 0));
        if (!load.RoundTrip(0, 60)) rc = 1;
      }
      const long after = RssKb(child);
      std::printf("im_server_rss_before_publish_lists: %.1f MB\n", before / 1024.0);
      std::printf("im_server_rss_after_%d_publish_lists_of_3x1MB: %.1f MB\n", Packets, after / 1024.0);
      if (rc) std::fprintf(stderr, "publish lists timed out\n");
    }
  }
  StopServers(child);
  return rc;
}

std::vector<int> IntList(const char* Text) {
  std::vector<int> out;
  std::stringstream ss(Text);
  for (std::string n; std::getline(ss, n, ',');) out.push_back(std::stoi(n));
  return out;
}

// The provider's users u0 .. u<N-1> of company 1 with password kPassword, ids from kFirstUserId.
void SeedProviderUsers(const std::string& folder, int users, int validateMode) {
  CreateTestDatabase(kBenchDatabase);
  WriteTestDbIni(folder + "db.ini", kBenchDatabase);
  RunTestSql(kBenchDatabase,
             "SET SESSION max_recursive_iterations = 1000000;"
             "INSERT INTO company (companyid, caption) VALUES (1, 'Bench');"
             "INSERT INTO employee (userid, username, password, realname) "
             "WITH RECURSIVE s(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM s WHERE n < " +
                 std::to_string(users - 1) + ") SELECT " + std::to_string(kFirstUserId) + " + n, CONCAT('u', n), '" +
                 MD5String(kPassword) +
                 "', CONCAT('real', n) FROM s;"
                 "INSERT INTO deptemp (userid, deptid, companyid, sortnum) SELECT userid, 'd1', 1, 0 FROM employee;");
  PubConfiger().SetInteger("loginserver", "check", 0);
  PubConfiger().SetInteger("LoginMode", "ValidateMode", validateMode);
}

int Bench(int argc, char** argv) {
  bool publish = false;
  TOptions o;
  std::vector<int> users = {1000, 10000};
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--smoke")
      o.Smoke = true;
    else if (a == "--publish-lists")
      publish = true;
    else if (a == "--burst")
      o.Burst = true;
    else if (a == "--provider")
      o.Provider = true;
    else if (a == "--forwarder")
      o.Forwarder = true;
    else if (a == "--mqtt")
      o.Mqtt = true;
    else if (a == "--logins-only")
      o.LoginsOnly = true;
    else if (a == "--validate-mode" && i + 1 < argc)
      o.ValidateMode = std::stoi(argv[++i]);
    else if (a == "--users" && i + 1 < argc)
      users = IntList(argv[++i]);
    else if (a == "--messages" && i + 1 < argc)
      o.Messages = std::stoi(argv[++i]);
    else if (a == "--concurrency" && i + 1 < argc)
      o.Concurrency = std::stoi(argv[++i]);
    else if (a == "--mains" && i + 1 < argc)
      o.Mains = std::max(1, std::stoi(argv[++i]));
    else if (a == "--client-threads" && i + 1 < argc)
      o.ClientThreads = std::max(1, std::stoi(argv[++i]));
    else if (a == "--rates" && i + 1 < argc)
      o.Rates = IntList(argv[++i]);
    else if (a == "--server-cpus" && i + 1 < argc)
      o.ServerCpus = argv[++i];
  }
  if (o.Smoke) users = {50};
  rlimit lim{};
  ::getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = lim.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &lim);
  ::signal(SIGPIPE, SIG_IGN);

  TempDir dir;
  if (o.Provider) {
    // The library reads config.ini, db.ini and keys.ini beside the program.
    InstallTestKeys(HostFolder());
    SeedProviderUsers(HostFolder(), *std::max_element(users.begin(), users.end()) + o.Mains, o.ValidateMode);
  } else {
    InstallTestKeys(dir.path());
  }
  int rc = 0;
  if (publish)
    rc = RunPublishLists(dir.path(), o.Smoke ? 3 : 60);
  else
    for (int n : users) rc |= RunOne(dir.path(), n, o);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--provider") return RunHosted(argc, argv, ORV_TESSALOY_LIBRARY, Bench);
  return Bench(argc, argv);
}
