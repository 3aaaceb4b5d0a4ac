/*
 * Makes blocking IPv4 TCP sockets, with timed waits that go through poll before the recv or
 * accept. ReadExactly and PeerClosed turn their time-out into one deadline on the steady clock,
 * and Left gives each further poll what remains of it. Descriptors handed out belong to the
 * caller; the two listener classes close only their own listening socket. A listener that cannot
 * be set up throws, whereas ConnectTcp reports -1.
 */
#include "Sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace {
using Clock = std::chrono::steady_clock;

void NoDelay(int Fd) {
  int one = 1;
  ::setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

/// A listener on 127.0.0.1, port 0; its address in A.
int Listen(sockaddr_in& A, int Backlog) {
  const int l = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so bind picks a free one and getsockname writes it back into A for the
  // callers.
  A = {};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof A;
  if (l < 0 || ::bind(l, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0 || ::listen(l, Backlog) != 0 ||
      ::getsockname(l, reinterpret_cast<sockaddr*>(&A), &len) != 0) {
    if (l >= 0) ::close(l);
    throw std::runtime_error("listen failed");
  }
  return l;
}

/// Milliseconds left until End (at least 0).
int Left(Clock::time_point End) {
  // A negative time-out would make poll wait for ever, so a deadline already passed gives 0, a
  // plain check.
  return static_cast<int>(
      std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(End - Clock::now()).count()));
}

/// Waits up to Ms for Fd to be readable.
bool Readable(int Fd, int Ms) {
  pollfd p{Fd, POLLIN, 0};
  int r;
  do r = ::poll(&p, 1, Ms);
  while (r < 0 && errno == EINTR);
  // A hang-up or an error also makes poll return above 0, so the caller's next recv gets to see
  // it.
  return r > 0;
}
}  // namespace

std::pair<int, int> TcpPair() { return TcpPairs(1).front(); }

std::vector<std::pair<int, int>> TcpPairs(int Count) {
  sockaddr_in a;
  const int l = Listen(a, SOMAXCONN);
  std::vector<std::pair<int, int>> out;
  for (int i = 0; i < Count; ++i) {
    const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The backlog completes the connect before anyone accepts, so one thread can make both ends;
    // with one connection pending at a time, s and c belong together.
    if (c < 0 || ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(l);
      throw std::runtime_error("connect failed");
    }
    const int s = ::accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
    NoDelay(c);
    out.emplace_back(s, c);
  }
  ::close(l);
  return out;
}

int ConnectTcp(int Port, const char* Host) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(Port));
  if (fd < 0 || ::inet_pton(AF_INET, Host, &a.sin_addr) != 1 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  NoDelay(fd);
  return fd;
}

bool SendAll(int Fd, const std::string& Bytes) {
  size_t done = 0;
  while (done < Bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; SIGPIPE would by default
    // end the test program.
    const ssize_t k = ::send(Fd, Bytes.data() + done, Bytes.size() - done, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    done += static_cast<size_t>(k);
  }
  return true;
}

std::string ReadExactly(int Fd, size_t N, int Ms) {
  std::string out;
  char buf[65536];
  // The deadline covers the whole read: with Ms 1000 and a first piece after 400 ms, the next poll
  // gets at most 600.
  const auto end = Clock::now() + std::chrono::milliseconds(Ms);
  while (out.size() < N) {
    if (!Readable(Fd, Left(end))) break;
    // Asking for no more than is missing leaves later bytes in the socket for the next read.
    const ssize_t k = ::recv(Fd, buf, std::min(sizeof buf, N - out.size()), 0);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    out.append(buf, static_cast<size_t>(k));
  }
  return out;
}

bool PeerClosed(int Fd, int Ms) {
  char buf[65536];
  const auto end = Clock::now() + std::chrono::milliseconds(Ms);
  for (;;) {
    if (!Readable(Fd, Left(end))) return false;
    const ssize_t k = ::recv(Fd, buf, sizeof buf, 0);
    if (k == 0) return true;
    // A reset is an end too; EINTR and EAGAIN go round again until the deadline.
    if (k < 0 && errno != EINTR && errno != EAGAIN) return errno == ECONNRESET;
  }
}

bool ClosedWithoutData(int Fd, int Ms) {
  if (!Readable(Fd, Ms)) return false;
  char c;
  // A reset gives -1 here and so counts as false, unlike in PeerClosed.
  return ::recv(Fd, &c, 1, 0) == 0;
}

TTcpListener::TTcpListener() {
  sockaddr_in a;
  FFd = Listen(a, SOMAXCONN);
  FPort = ntohs(a.sin_port);
}

TTcpListener::~TTcpListener() { ::close(FFd); }

int TTcpListener::Accept(int Ms) {
  if (!Readable(FFd, Ms)) return -1;
  return ::accept4(FFd, nullptr, nullptr, SOCK_CLOEXEC);
}

TBoundTcpPort::TBoundTcpPort() {
  FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (FFd < 0 || ::bind(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(FFd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (FFd >= 0) ::close(FFd);
    throw std::runtime_error("bind failed");
  }
  FPort = ntohs(a.sin_port);
}

TBoundTcpPort::~TBoundTcpPort() { ::close(FFd); }

void TBoundTcpPort::Listen() {
  if (::listen(FFd, SOMAXCONN) != 0) throw std::runtime_error("listen failed");
}

int TBoundTcpPort::Accept(int Ms) {
  if (!Readable(FFd, Ms)) return -1;
  return ::accept4(FFd, nullptr, nullptr, SOCK_CLOEXEC);
}
