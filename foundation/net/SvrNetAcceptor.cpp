#include "net/SvrNetAcceptor.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>

#include "base/NetWinsock2.h"
#include "log/SysLog.h"

struct TSvrNetAcceptor::TState {
  int FSocket = -1;
  TOnSocketAccept FOnSocket;
  std::string FContext;
  std::atomic<bool> FStop{false};
  std::mutex FLock;
  std::condition_variable FWake;
  ~TState() {
    if (FSocket >= 0) ::close(FSocket);
  }
};

namespace {
constexpr auto kAcceptBackoff = std::chrono::milliseconds(100);
// Sockets taken from the listen queue ahead of the owner, and how many the owner gets before
// the queue is emptied again: a burst of connects waits here instead of overflowing the queue.
constexpr size_t kMaxTaken = 65536;
constexpr int kHandOverRound = 32;
constexpr int kIdleWaitMs = 100;  // also bounds how long Stop waits when the wake-up is missed

bool Transient(int e) { return e == EINTR || e == ECONNABORTED || e == EPROTO || e == EPERM; }
}  // namespace

bool TSvrNetAcceptor::Run(const std::string& BindIP, int BindPort, TOnSocketAccept OnSocket, const std::string& Context) {
  Stop();
  auto st = std::make_shared<TState>();
  st->FOnSocket = std::move(OnSocket);
  st->FContext = Context;
  // Non-blocking, so that the accept thread can take the whole listen queue at once.
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  st->FSocket = s;
  // SO_REUSEADDR lets a restarted server bind over TIME_WAIT; without SO_REUSEPORT a second
  // listener on the same port fails to bind.
  int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (FReusePort && ::setsockopt(s, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(BindPort));
  if (BindIP.empty() || BindIP == ".") {
    a.sin_addr.s_addr = htonl(INADDR_ANY);
  } else if (::inet_pton(AF_INET, BindIP.c_str(), &a.sin_addr) != 1) {
    a.sin_addr.s_addr = IPToAddr(ResolveHostAddress(BindIP));
    if (a.sin_addr.s_addr == 0 || a.sin_addr.s_addr == INADDR_NONE) return false;
  }
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, kBacklog) != 0) return false;
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  FPort = ntohs(a.sin_port);
  FState = st;
  FThread = std::thread(AcceptLoop, st, this);
  return true;
}

void TSvrNetAcceptor::Stop() {
  auto st = std::move(FState);
  FPort = 0;
  if (!st) return;
  st->FStop.store(true);
  ::shutdown(st->FSocket, SHUT_RDWR);  // wakes a blocked accept
  st->FWake.notify_all();
  if (FThread.joinable()) {
    if (FThread.get_id() == std::this_thread::get_id())
      FThread.detach();
    else
      FThread.join();
  }
}

void TSvrNetAcceptor::AcceptLoop(std::shared_ptr<TState> st, TSvrNetAcceptor* self) {
  bool failing = false;
  bool gone = false;
  std::deque<int> taken;
  auto hand = [&](int c) {
    try {
      if (st->FOnSocket)
        st->FOnSocket(self, c, TNetSocketType::tcp, std::string());
      else
        ::close(c);
    } catch (const std::exception& e) {
      SysLog().LogByTime(fmt::format("[{}] TSvrNetAcceptor OnSocket error: {}; socket {} closed", st->FContext, e.what(), c));
      ::close(c);
    }
  };
  while (!st->FStop.load()) {
    bool idle = false;
    while (taken.size() < kMaxTaken) {
      int c = ::accept4(st->FSocket, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) {
        failing = false;
        taken.push_back(c);
        continue;
      }
      int e = errno;
      if (st->FStop.load()) break;
      if (e == EAGAIN || e == EWOULDBLOCK) {
        idle = taken.empty();
        break;
      }
      if (Transient(e)) continue;
      if (e == EINVAL || e == EBADF || e == ENOTSOCK) {  // the listener is gone
        gone = true;
        break;
      }
      if (!taken.empty()) break;  // hand over what was taken first
      // Out of descriptors or memory: back off instead of spinning, log once per series.
      if (!failing) {
        failing = true;
        SysLog().LogByTime(fmt::format("[{}] TSvrNetAcceptor accept failed: {}; retrying", st->FContext, std::strerror(e)));
      }
      std::unique_lock lk(st->FLock);
      st->FWake.wait_for(lk, kAcceptBackoff, [&] { return st->FStop.load(); });
      break;
    }
    if (st->FStop.load() || (gone && taken.empty())) break;
    if (idle) {
      pollfd p{st->FSocket, POLLIN, 0};
      ::poll(&p, 1, kIdleWaitMs);
      continue;
    }
    for (int i = 0; i < kHandOverRound && !taken.empty(); ++i) {
      const int c = taken.front();
      taken.pop_front();
      hand(c);
    }
  }
  for (int c : taken) ::close(c);  // stopped before the owner got them
}
