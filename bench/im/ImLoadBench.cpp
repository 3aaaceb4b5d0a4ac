// Load client of the main server: N users log in and register, then send one-to-one
// messages to random online peers. The servers (router, a stand-in login service, one main
// server) run in a child process so that its memory can be measured alone.
//
//   im_load_bench [--smoke] [--users N,N,...] [--messages M]
//   im_load_bench [--smoke] --publish-lists   (server memory after 60 publish lists of 3 x 1 MB)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FreePort.h"
#include "RouterRig.h"
#include "TempDir.h"
#include "TestKeys.h"
#include "base/Digest.h"
#include "base/KeyStore.h"
#include "base/StringCipher.h"
#include "config/PubConfiger.h"
#include "im/IMDoMainServer.h"
#include "link/IMRouterDevice.h"
#include "log/SysLog.h"
#include "net/NetRuntime.h"
#include "net/SvrCompletionPortEngine.h"
#include "packet/IMHeads.h"
#include "packet/IMPacketParser.h"
#include "packet/PacketText.h"
#include "router/IMDoMainRouter.h"
#include "sys/SharedMemory.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFirstUserId = 100000;

double NowUs() { return std::chrono::duration<double, std::micro>(Clock::now().time_since_epoch()).count(); }

long RssKb(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// ---- the server side (child process) ----

[[noreturn]] void RunServers(const std::string& folder, int writeFd) {
  // Keys, log and configuration come from the parent.
  TNetRuntime net{TNetSettings{}};
  TRouterRig router("BenchRouter");
  const int routerPort = router.Port();

  // Stand-in login service: user "u<i>" is id kFirstUserId + i, password "pw", key "K".
  TSvrCompletionPortEngine loginEngine;
  TIMRouterDevice login(loginEngine);
  login.SetDeviceName("SystemLoginServer");
  login.SetRouterHost("127.0.0.1");
  login.SetRouterPort(routerPort);
  login.OnPacket = [&login](int32_t, const std::string& From, const TStringArray&, const TStringArray&, TSharedMemory* Content,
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
    login.SendPacket(a, From);
    a->Release();
    p->Release();
  };
  login.Run();

  TIMDoMainServer main;
  main.BindIP = "127.0.0.1";
  main.BindPort = FreeTcpPort();
  main.DoMainRouterPort = routerPort;
  main.PresenceServerPort = 0;
  main.IdFolder = folder;
  if (!main.Run("BenchMain")) _exit(4);
  while (!(main.RouterActive() && login.IsReady())) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  int port = main.ListenPort();
  if (::write(writeFd, &port, sizeof port) != sizeof port) _exit(5);
  for (;;) pause();
}

// ---- the client side ----

struct TConn {
  int Fd = -1;
  int Index = 0;
  int State = 0;  // 0 greeting, 1 login sent, 2 reg sent, 3 registered
  std::string Challenge;
  std::string Out;
  TIMPacketParser Parser;
};

class TLoad {
 public:
  TLoad(int Port, int N) : FPort(Port), FConns(N) { FEp = ::epoll_create1(0); }
  ~TLoad() {
    for (auto& c : FConns)
      if (c.Fd >= 0) ::close(c.Fd);
    ::close(FEp);
  }

  /// Opens connection i (source addresses 127.0.0.2 .. 127.0.0.51).
  void ConnectOne(int i) {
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
    dst.sin_port = htons(static_cast<uint16_t>(FPort));
    dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(c.Fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst);
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLOUT | EPOLLET;
    ev.data.u32 = static_cast<uint32_t>(i);
    ::epoll_ctl(FEp, EPOLL_CTL_ADD, c.Fd, &ev);
    c.Parser.Begin();
  }

  /// Runs until every connection is registered; false on time-out.
  bool LoginAll(double timeoutS) {
    const auto end = Clock::now() + std::chrono::duration<double>(timeoutS);
    int next = 0;
    const int n = static_cast<int>(FConns.size());
    while (FRegistered < n) {
      // At most 64 connections wait for their greeting, so the listener's backlog never overflows.
      while (next < n && next - FGreeted < 64) ConnectOne(next++);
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
        std::fprintf(stderr, "registered %d; greeting %d, login sent %d, reg sent %d\n", FRegistered, states[0], states[1],
                     states[2]);
        return false;
      }
      Poll(50);
    }
    return true;
  }

  /// Sends Count messages with at most Window in flight (0: paced at Rate per second); collects latencies.
  bool Messages(int Count, int Window, double Rate, double timeoutS) {
    FLat.clear();
    FLat.reserve(static_cast<size_t>(Count));
    FDelivered = 0;
    int sent = 0;
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(FConns.size()) - 1);
    const double start = NowUs();
    FPhaseStart = start;
    const auto end = Clock::now() + std::chrono::duration<double>(timeoutS);
    while (FDelivered < Count) {
      if (Clock::now() > end) return false;
      while (sent < Count) {
        if (Window > 0 && sent - FDelivered >= Window) break;
        if (Window == 0 && sent >= (NowUs() - start) * Rate / 1e6) break;
        int from = pick(rng), to = pick(rng);
        if (to == from) to = (to + 1) % static_cast<int>(FConns.size());
        char body[64];
        int n = std::snprintf(body, sizeof body, "%.3f", NowUs());
        TJson h = NewJsonObject();
        h["Bodys"] = TJson::array({std::to_string(kFirstUserId + to)});
        Send(FConns[from], FormatPacketHead("MSG", &h, n) + std::string(body, static_cast<size_t>(n)));
        ++sent;
      }
      Poll(Window == 0 ? 1 : 10);
    }
    FElapsedS = (NowUs() - start) / 1e6;
    return true;
  }

  /// Queues Bytes on connection i.
  void SendOn(int i, const std::string& Bytes) { Send(FConns[i], Bytes); }
  /// A HEAT round trip on connection i: what was sent before has been handled.
  bool RoundTrip(int i, double timeoutS) {
    const int before = FHeats;
    Send(FConns[i], FormatPacketHead("HEAT", nullptr, 0));
    const auto end = Clock::now() + std::chrono::duration<double>(timeoutS);
    while (FHeats == before) {
      if (Clock::now() > end) return false;
      Poll(10);
    }
    return true;
  }

  double ElapsedS() const { return FElapsedS; }
  double Percentile(double p) {
    if (FLat.empty()) return 0;
    std::sort(FLat.begin(), FLat.end());
    return FLat[static_cast<size_t>(p * static_cast<double>(FLat.size() - 1))];
  }

 private:
  void Poll(int ms) {
    epoll_event evs[512];
    int n = ::epoll_wait(FEp, evs, 512, ms);
    for (int k = 0; k < n; ++k) {
      TConn& c = FConns[evs[k].data.u32];
      if (evs[k].events & EPOLLOUT) Flush(c);
      if (evs[k].events & EPOLLIN) Read(c);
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

  void Read(TConn& c) {
    char buf[65536];
    for (;;) {
      ssize_t k = ::recv(c.Fd, buf, sizeof buf, 0);
      if (k <= 0) return;
      size_t off = 0;
      while (off < static_cast<size_t>(k)) {
        size_t used = 0;
        auto st = c.Parser.Feed(reinterpret_cast<uint8_t*>(buf) + off, static_cast<size_t>(k) - off, used);
        off += used;
        if (st == TIMParseStatus::HeadsReady) st = c.Parser.ContinueContent();
        if (st == TIMParseStatus::Complete) {
          TRef<TIMPacket> p = c.Parser.TakePacket();
          OnPacket(c, p.get());
          c.Parser.Begin();
        } else if (st == TIMParseStatus::Bad) {
          std::fprintf(stderr, "bad packet from the server\n");
          return;
        }
      }
    }
  }

  void OnPacket(TConn& c, TIMPacket* p) {
    const std::string& cmd = p->Cmd();
    if (cmd == "Challenge") {
      c.Challenge = JsonText(*p->HeadsObject(), "ChallengeCode");
      ++FGreeted;
      TJson h = NewJsonObject();
      h["LoginDevice"] = 0;
      h["CCode"] = MD5String(EncryptString(c.Challenge, KeyStore().Require(Keys::ClientKeyText)));
      h["UserName"] = "u" + std::to_string(c.Index);
      h["Ticket"] = "x";
      Send(c, FormatPacketHead("LOGIN", &h, 0));
      c.State = 1;
    } else if (cmd == "LOGINRSP") {
      TJson h = NewJsonObject();
      h["UserName"] = std::to_string(kFirstUserId + c.Index);
      Send(c, FormatPacketHead("REG", &h, 0));
      c.State = 2;
    } else if (cmd == "REGRSP") {
      if (JsonInt(*p->HeadsObject(), "Error", -1) == 0) {
        c.State = 3;
        ++FRegistered;
      }
    } else if (cmd == "EMP_OTCNTUPT" || cmd == "HEATRSP") {
      ++FHeats;
    } else if (cmd == "MSG") {
      const std::string body = p->HasContent() ? p->Content()->ToString() : std::string();
      const double sentAt = std::atof(body.c_str());
      FLat.push_back(NowUs() - sentAt);
      if (std::getenv("IM_BENCH_TRACE") && NowUs() - sentAt > 5000)
        std::fprintf(stderr, "slow %.1f ms sent at %.0f ms\n", (NowUs() - sentAt) / 1000, (sentAt - FPhaseStart) / 1000);
      ++FDelivered;
    }
  }

  int FPort;
  int FEp;
  std::vector<TConn> FConns;
  int FRegistered = 0;
  int FGreeted = 0;
  int FDelivered = 0;
  int FHeats = 0;
  std::vector<double> FLat;
  double FElapsedS = 0;
  double FPhaseStart = 0;
};

int RunOne(const std::string& folder, int users, int messages, bool smoke) {
  int pipeFd[2];
  if (::pipe(pipeFd) != 0) return 1;
  pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFd[0]);
    RunServers(folder, pipeFd[1]);
  }
  ::close(pipeFd[1]);
  int port = 0;
  if (::read(pipeFd[0], &port, sizeof port) != sizeof port) {
    std::fprintf(stderr, "servers did not start\n");
    return 1;
  }
  ::close(pipeFd[0]);
  int rc = 0;
  {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long rssBefore = RssKb(child);
    TLoad load(port, users);
    const double t0 = NowUs();
    if (!load.LoginAll(smoke ? 20 : 120)) {
      std::fprintf(stderr, "logins timed out\n");
      rc = 1;
    } else {
      const double loginS = (NowUs() - t0) / 1e6;
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      const long rssAfter = RssKb(child);
      std::printf("im_logins_per_s_n%d: %.0f 1/s\n", users, users / loginS);
      std::printf("im_server_rss_per_idle_user_n%d: %.2f KB\n", users, static_cast<double>(rssAfter - rssBefore) / users);
      if (load.Messages(messages, 2000, 0, smoke ? 20 : 120)) {
        std::printf("im_delivered_msgs_per_s_n%d: %.0f 1/s\n", users, messages / load.ElapsedS());
        std::printf("im_delivery_p50_saturated_n%d: %.3f ms\n", users, load.Percentile(0.5) / 1000);
        std::printf("im_delivery_p99_saturated_n%d: %.3f ms\n", users, load.Percentile(0.99) / 1000);
      } else {
        std::fprintf(stderr, "messages lost or timed out\n");
        rc = 1;
      }
      const int paced = smoke ? 200 : 20000;
      if (rc == 0 && load.Messages(paced, 0, smoke ? 2000 : 10000, smoke ? 20 : 120)) {
        std::printf("im_delivery_p50_at_10k_per_s_n%d: %.3f ms\n", users, load.Percentile(0.5) / 1000);
        std::printf("im_delivery_p99_at_10k_per_s_n%d: %.3f ms\n", users, load.Percentile(0.99) / 1000);
      } else if (rc == 0) {
        std::fprintf(stderr, "paced messages lost or timed out\n");
        rc = 1;
      }
      std::printf("im_messages_lost_n%d: %d count\n", users, rc);
    }
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return rc;
}

// One registered client sends Packets "PublishListUpdate" packets of three 1 MB names each;
// the server process's memory before and after.
int RunPublishLists(const std::string& folder, int Packets) {
  int pipeFd[2];
  if (::pipe(pipeFd) != 0) return 1;
  pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFd[0]);
    RunServers(folder, pipeFd[1]);
  }
  ::close(pipeFd[1]);
  int port = 0;
  if (::read(pipeFd[0], &port, sizeof port) != sizeof port) return 1;
  ::close(pipeFd[0]);
  int rc = 0;
  {
    TLoad load(port, 1);
    if (!load.LoginAll(20) || !load.RoundTrip(0, 20)) {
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
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  bool smoke = false, publish = false;
  std::vector<int> users = {1000, 10000};
  int messages = 200000;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--smoke")
      smoke = true;
    else if (a == "--publish-lists")
      publish = true;
    else if (a == "--users" && i + 1 < argc) {
      users.clear();
      std::stringstream ss(argv[++i]);
      for (std::string n; std::getline(ss, n, ',');) users.push_back(std::stoi(n));
    } else if (a == "--messages" && i + 1 < argc)
      messages = std::stoi(argv[++i]);
  }
  if (smoke) {
    users = {50};
    messages = 2000;
  }
  rlimit lim{};
  ::getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = lim.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &lim);
  ::signal(SIGPIPE, SIG_IGN);

  TempDir dir;
  InstallTestKeys(dir.path());
  int rc = 0;
  if (publish)
    rc = RunPublishLists(dir.path(), smoke ? 3 : 60);
  else
    for (int n : users) rc |= RunOne(dir.path(), n, messages, smoke);
  return rc;
}
