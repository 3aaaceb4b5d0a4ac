#pragma once
// Helpers of the console runtime's tests: waiting on the main thread while its events run,
// loopback sockets, a runtime with scaled times, and the leak checks.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "TestSupport.h"
#include "console/net/IMPacket.h"
#include "console/net/NetIOHandler.h"
#include "console/net/NetMessage.h"
#include "console/net/NetWorkStartup.h"

/// Runs the main thread's events until Pred holds or TimeoutMs passed; Pred's last value.
inline bool WaitFor(const std::function<bool()>& Pred, int TimeoutMs = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  QTimer wake;  // wakes the loop even when nothing is posted
  wake.start(5);
  while (!Pred()) {
    if (std::chrono::steady_clock::now() >= end) return Pred();
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

/// Runs the main thread's events for Ms milliseconds (to see that nothing more comes).
inline void RunEventsFor(int Ms) {
  WaitFor([] { return false; }, Ms);
}

/// Times scaled for tests; few workers.
inline TConsoleNetSettings TestSettings() {
  TConsoleNetSettings s;
  s.WorkerCount = 4;
  s.ConnectTimeOut = 8000;
  s.BoxSweepInterval = 50;
  s.WatchInterval = 50;
  s.PoolSweepInterval = 50;
  s.PoolIdleTime = 1000;
  return s;
}

/// A connected pair of TCP sockets over 127.0.0.1: (accepted, connecting).
inline std::pair<int, int> TcpPair() {
  int l = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(l, 1) != 0 ||
      ::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("listen failed");
  int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect failed");
  int s = ::accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
  ::close(l);
  int one = 1;
  ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return {s, c};
}

inline void SendAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t k = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
    if (k <= 0) return;
    done += static_cast<size_t>(k);
  }
}

/// Reads from a socket until n bytes came or the peer closed, with a receive time-out.
inline std::string ReadExactly(int fd, size_t n, int TimeoutS = 20) {
  timeval tv{TimeoutS, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string out;
  char buf[65536];
  while (out.size() < n) {
    ssize_t k = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    out.append(buf, static_cast<size_t>(k));
  }
  return out;
}

/// True when the peer of fd closed (recv sees the end) within TimeoutS.
inline bool PeerClosed(int fd, int TimeoutS = 20) {
  timeval tv{TimeoutS, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char b[4096];
  for (;;) {
    ssize_t k = ::recv(fd, b, sizeof b, 0);
    if (k == 0) return true;
    if (k < 0) return errno == ECONNRESET;
  }
}

/// Open descriptors of the process.
inline int OpenFdCount() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d)) ++n;
    ::closedir(d);
  }
  return n;
}

/// Nothing of the runtime is left alive: packets, messages, connections.
inline void ExpectNothingLive() {
  EXPECT_EQ(TIMPacket::LiveCount(), 0);
  EXPECT_EQ(TNetMessage::LiveCount(), 0);
  EXPECT_EQ(TNetIOHandler::LiveCount(), 0);
}
