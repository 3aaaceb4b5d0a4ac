#pragma once
// Loopback sockets and waiting helpers for the engine tests.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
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

/// A connected pair of TCP sockets over 127.0.0.1.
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
  return {s, c};
}

/// Reads exactly n bytes (or until the peer closes) from a blocking socket.
inline std::string ReadExactly(int fd, size_t n) {
  std::string out;
  char buf[65536];
  while (out.size() < n) {
    ssize_t k = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) {
      fprintf(stderr, "recv %zd errno %d fd %d\n", k, errno, fd);
      break;
    }
    out.append(buf, static_cast<size_t>(k));
  }
  return out;
}

inline void SendAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t k = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
    if (k <= 0) return;
    done += static_cast<size_t>(k);
  }
}

/// Polls cond every 5 ms for up to ms; true once it holds.
inline bool WaitFor(const std::function<bool()>& cond, int ms = 5000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return cond();
}

/// Logs and configuration of every engine test go to a temporary folder.
struct NetTestEnv : ::testing::Environment {
  std::unique_ptr<TempDir> Dir;
  void SetUp() override {
    Dir = std::make_unique<TempDir>();
    InstallTestKeys(Dir->path());
  }
  void TearDown() override { Dir.reset(); }
};
inline ::testing::Environment* const kNetTestEnv = ::testing::AddGlobalTestEnvironment(new NetTestEnv);
