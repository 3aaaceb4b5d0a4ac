/*
 * Opens an outgoing IPv4 TCP connection on a thread per attempt and passes the result to a
 * callback. Connect fills a TAttempt, ends the previous one and starts Execute, which waits out
 * the delay, resolves, connects and, if asked to, tries again. Terminate cuts short both of an
 * attempt's waits, a condition variable and a poll. FLock guards the current attempt and the
 * thread list; threads that may still be running are joined outside it, since a callback may call
 * back in.
 */
#include "net/SvrNetConnector.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>

#include "base/NetWinsock2.h"
#include "log/SysLog.h"
#include "net/NetClock.h"
#include "net/NetRuntime.h"

// Shared by the connector and the attempt's thread, so a superseded attempt can wind down while
// the next one runs. The settings are filled in before the thread starts.
struct TSvrNetConnector::TAttempt {
  std::string FIP;
  int FPort = 0;
  int FRetryTimeOut = INFINITE;
  int FDelay = 0;
  int FConnectTimeOut = 5000;
  TOnSocketAccept FOnSocket;
  std::string FContext;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FDone{false};    // the attempt has its result
  std::atomic<bool> FExited{false};  // the thread has left Execute
  std::mutex FLock;
  std::condition_variable FWake;
  int FWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ~TAttempt() {
    if (FWakeFd >= 0) ::close(FWakeFd);
  }

  // The flag is set before the lock is taken and dropped, so a Pause between its check and its
  // sleep cannot miss the notify. The eventfd is not read back, so a poll begun after this returns
  // at once too.
  void Terminate() {
    FTerminated.store(true);
    { std::lock_guard g(FLock); }
    FWake.notify_all();
    uint64_t one = 1;
    if (FWakeFd >= 0) (void)!::write(FWakeFd, &one, sizeof one);
  }
  /// Sleeps ms unless terminated first; true when it ran to the end.
  bool Pause(int ms) {
    std::unique_lock lk(FLock);
    return !FWake.wait_for(lk, std::chrono::milliseconds(ms), [this] { return FTerminated.load(); });
  }
};

namespace {

// One non-blocking connect, bounded by TimeOutMs and woken by WakeFd. The connected
// socket (blocking again), or -1 with the reason in err.
int ConnectOnce(uint32_t addr, int port, int TimeOutMs, int WakeFd, std::string& err) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) {
    err = std::strerror(errno);
    return -1;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = addr;
  int rc = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  if (rc != 0 && errno != EINPROGRESS) {
    err = std::strerror(errno);
    ::close(s);
    return -1;
  }
  if (rc != 0) {
    // poll skips a negative descriptor, so without an eventfd the wait ends by result or time-out.
    pollfd p[2] = {{s, POLLOUT, 0}, {WakeFd, POLLIN, 0}};
    int64_t deadline = NetNowMs() + TimeOutMs;
    for (;;) {
      // Recomputed after a signal: with TimeOutMs 5000 and an interruption after 2000 ms, poll
      // waits 3000 more. Clamped at 0, as a negative time-out would wait forever.
      int left = static_cast<int>(std::max<int64_t>(0, deadline - NetNowMs()));
      int n = ::poll(p, 2, left);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) {
        err = "connect timed out";
        ::close(s);
        return -1;
      }
      // A stop wins even when the socket became ready in the same poll.
      if (n < 0 || (p[1].revents & POLLIN)) {
        err = "stopped";
        ::close(s);
        return -1;
      }
      break;
    }
    // A refused connect wakes poll as well; SO_ERROR tells the two outcomes apart.
    int soerr = 0;
    socklen_t len = sizeof soerr;
    ::getsockopt(s, SOL_SOCKET, SO_ERROR, &soerr, &len);
    if (soerr != 0) {
      err = std::strerror(soerr);
      ::close(s);
      return -1;
    }
  }
  int fl = ::fcntl(s, F_GETFL);
  ::fcntl(s, F_SETFL, fl & ~O_NONBLOCK);
  return s;
}

// The IPv4 address of ip, or 0 when it does not resolve to a usable host address.
uint32_t Resolve(const std::string& ip) {
  std::string text = ResolveHostAddress(ip);
  in_addr a{};
  if (text.empty() || ::inet_pton(AF_INET, text.c_str(), &a) != 1) return 0;
  if (a.s_addr == INADDR_ANY || a.s_addr == INADDR_NONE) return 0;
  return a.s_addr;
}

}  // namespace

void TSvrNetConnector::Connect(const std::string& ip, int port, TOnSocketAccept OnSocket, const std::string& Context,
                               int RetryTimeOut, int Delay) {
  if (port == 0) return;
  auto a = std::make_shared<TAttempt>();
  a->FIP = ip;
  a->FPort = port;
  a->FRetryTimeOut = RetryTimeOut;
  a->FDelay = Delay;
  a->FConnectTimeOut = FConnectTimeOut > 0 ? FConnectTimeOut : NetSettings().ConnectTimeOut;
  a->FOnSocket = std::move(OnSocket);
  a->FContext = Context;
  std::lock_guard g(FLock);
  if (FCurrent) FCurrent->Terminate();
  // Joins just the threads that have marked their exit, so FLock is held briefly. Called from
  // OnSocket, the calling thread is not marked yet and is left alone.
  Reap(false);
  FCurrent = a;
  FThreads.push_back({a, std::thread(Execute, a, this)});
}

void TSvrNetConnector::Stop() {
  // The list is taken over under the lock and joined after it: a callback waiting for FLock in
  // Connect or Running would otherwise deadlock with the join.
  std::vector<TThreadEntry> threads;
  {
    std::lock_guard g(FLock);
    if (FCurrent) FCurrent->Terminate();
    FCurrent.reset();
    threads.swap(FThreads);
  }
  for (auto& t : threads) {
    t.Attempt->Terminate();
    if (t.Thread.get_id() == std::this_thread::get_id())
      t.Thread.detach();  // inside OnSocket
    else
      t.Thread.join();
  }
}

bool TSvrNetConnector::Running() const {
  std::lock_guard g(FLock);
  return FCurrent && !FCurrent->FDone.load();
}

void TSvrNetConnector::Reap(bool all) {
  // Walks backwards, so an erase does not shift entries still to be visited.
  for (size_t i = FThreads.size(); i-- > 0;) {
    auto& t = FThreads[i];
    if (!all && !t.Attempt->FExited.load()) continue;
    if (t.Thread.get_id() == std::this_thread::get_id())
      t.Thread.detach();
    else
      t.Thread.join();
    FThreads.erase(FThreads.begin() + static_cast<ptrdiff_t>(i));
  }
}

void TSvrNetConnector::Execute(std::shared_ptr<TAttempt> a, TSvrNetConnector* self) {
  // Marks the exit on every way out of Execute; past that point the thread no longer needs FLock,
  // and Reap may join it with the lock held.
  struct TExit {
    TAttempt& a;
    ~TExit() { a.FExited.store(true); }
  } exitMark{*a};
  if (a->FDelay > 0 && !a->Pause(a->FDelay)) {
    a->FDone.store(true);
    return;
  }
  bool failing = false;
  while (!a->FTerminated.load()) {
    std::string err;
    int s = -1;
    uint32_t addr = Resolve(a->FIP);
    if (addr == 0)
      err = "address does not resolve";
    else
      s = ConnectOnce(addr, a->FPort, a->FConnectTimeOut, a->FWakeFd, err);
    // Terminated while connecting: the new socket is closed and the owner is not called.
    if (a->FTerminated.load()) {
      if (s >= 0) ::close(s);
      break;
    }
    if (s >= 0) {
      SysLog().LogByTime(
          fmt::format("[{}] Device Socket:{}, SUCCESSED CONNECTED ip:{},port:{}", a->FContext, s, a->FIP, a->FPort));
      // Set before the callback, so that Running is already false inside OnSocket.
      a->FDone.store(true);
      try {
        if (a->FOnSocket)
          a->FOnSocket(self, s, TNetSocketType::tcp, a->FContext);
        else
          ::close(s);
      } catch (const std::exception& e) {
        SysLog().LogByTime(fmt::format("[{}] TSvrNetConnector OnSocket error: {}", a->FContext, e.what()));
      }
      return;
    }
    if (!failing) {
      failing = true;
      SysLog().LogByTime(fmt::format("[{}] Device connect to ip:{},port:{} failed: {}", a->FContext, a->FIP, a->FPort, err));
    }
    // The value is both the mode and the pause: INFINITE reports -1 and ends, while 3000 tries
    // again 3 s after each failure.
    if (a->FRetryTimeOut == INFINITE) {
      a->FDone.store(true);
      try {
        if (a->FOnSocket) a->FOnSocket(self, -1, TNetSocketType::tcp, a->FContext);
      } catch (const std::exception& e) {
        SysLog().LogByTime(fmt::format("[{}] TSvrNetConnector OnSocket error: {}", a->FContext, e.what()));
      }
      return;
    }
    if (!a->Pause(a->FRetryTimeOut)) break;
  }
  a->FDone.store(true);
}
