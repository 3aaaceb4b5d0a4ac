#pragma once
// Loopback plumbing for the packet connection tests: a socket pair, an engine and its runtime.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "TestSupport.h"
#include "net/NetRuntime.h"
#include "net/SvrCompletionPortEngine.h"

namespace packettest {

/// A connected pair over 127.0.0.1: first for the connection object, second a blocking client.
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
  timeval tv{10, 0};
  ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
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

/// Up to n bytes, fewer when the peer closes or 10 s pass without data.
inline std::string ReadUpTo(int fd, size_t n) {
  std::string out;
  char buf[65536];
  while (out.size() < n) {
    ssize_t k = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
    if (k <= 0) break;
    out.append(buf, static_cast<size_t>(k));
  }
  return out;
}

/// True when the peer shut the connection down (reads end) within 10 s; skips any data.
inline bool PeerClosed(int fd) {
  char buf[4096];
  for (;;) {
    ssize_t k = ::recv(fd, buf, sizeof buf, 0);
    if (k == 0) return true;
    if (k < 0) return false;
  }
}

inline bool WaitFor(const std::function<bool()>& cond, int ms = 10000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return cond();
}

/// Logs and configuration go to a temporary folder; one network runtime for the whole test program.
struct TPacketTestEnv : ::testing::Environment {
  TempDir Dir;
  std::unique_ptr<TNetRuntime> Runtime;
  void SetUp() override {
    InstallTestKeys(Dir.path());
    TNetSettings s;
    s.WatchInterval = 100;
    Runtime = std::make_unique<TNetRuntime>(s);
  }
  void TearDown() override { Runtime.reset(); }
};

}  // namespace packettest
