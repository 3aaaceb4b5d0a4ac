/*
 * Keeps one blocking socket and a buffer of bytes received but not yet handed out. Read and
 * ReadLine look in the buffer first and call Fill for more until they have enough or the deadline,
 * fixed once at the start, has passed. What they do not hand out stays buffered for the next call,
 * also when a read fails.
 */
#include "WireSocket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "Sockets.h"

namespace {
using Clock = std::chrono::steady_clock;

// The time is held at 0 or more, because poll takes a negative time-out as a wait without end.
int Left(Clock::time_point End) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(End - Clock::now()).count();
  return ms > 0 ? static_cast<int>(ms) : 0;
}
}  // namespace

TWireSocket::TWireSocket(int Fd) : FFd(Fd) {
  if (FFd < 0) return;
  int one = 1;
  ::setsockopt(FFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

TWireSocket::~TWireSocket() { Close(); }

void TWireSocket::Close() {
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
}

bool TWireSocket::Send(const std::string& Bytes) { return FFd >= 0 && SendAll(FFd, Bytes); }

TWireSocket::TFill TWireSocket::Fill(int Ms) {
  if (FFd < 0) return TFill::Closed;
  pollfd p{FFd, POLLIN, 0};
  int r;
  do r = ::poll(&p, 1, Ms);
  while (r < 0 && errno == EINTR);
  if (r <= 0) return TFill::TimeOut;
  char buf[65536];
  ssize_t k;
  do k = ::recv(FFd, buf, sizeof buf, 0);
  while (k < 0 && errno == EINTR);
  // 0 is the peer's end of stream and -1 an error such as a reset; both count as closed.
  if (k <= 0) return TFill::Closed;
  FBuf.append(buf, static_cast<size_t>(k));
  return TFill::Data;
}

std::optional<std::string> TWireSocket::Read(size_t N, int Ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(Wait(Ms));
  while (FBuf.size() < N)
    if (Fill(Left(end)) != TFill::Data) return std::nullopt;
  std::string out = FBuf.substr(0, N);
  FBuf.erase(0, N);
  return out;
}

std::optional<std::string> TWireSocket::ReadLine(int Ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(Wait(Ms));
  size_t from = 0;
  for (;;) {
    const size_t p = FBuf.find("\r\n", from);
    if (p != std::string::npos) {
      std::string line = FBuf.substr(0, p);
      FBuf.erase(0, p + 2);
      return line;
    }
    // The search steps back one byte, since a CR may end this chunk and its LF start the next:
    // with "ab" and CR buffered it resumes at 2.
    from = FBuf.empty() ? 0 : FBuf.size() - 1;
    if (Fill(Left(end)) != TFill::Data) return std::nullopt;
  }
}

bool TWireSocket::WaitClosed(int Ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(Wait(Ms));
  for (;;) {
    FBuf.clear();
    switch (Fill(Left(end))) {
      case TFill::Closed:
        return true;
      case TFill::TimeOut:
        return false;
      case TFill::Data:
        break;
    }
  }
}

bool TWireSocket::ClosedWithoutData(int Ms) {
  if (!FBuf.empty()) return false;
  return Fill(Wait(Ms)) == TFill::Closed;
}
