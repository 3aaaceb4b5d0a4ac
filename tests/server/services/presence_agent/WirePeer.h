#pragma once
// Blocking loopback peers for the service tests: a listener, and a socket that reads and
// writes binary frames and text packets as the wire carries them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/SuperObjectEx.h"
#include "packet/IMBinaryPacket.h"
#include "packet/IMPacket.h"
#include "packet/PacketText.h"
#include "sys/SharedMemory.h"

/// A connected blocking socket with a receive time-out.
class TWirePeer {
 public:
  explicit TWirePeer(int fd) : FFd(fd) {
    int one = 1;
    ::setsockopt(FFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  TWirePeer(const TWirePeer&) = delete;
  TWirePeer& operator=(const TWirePeer&) = delete;
  ~TWirePeer() { Close(); }

  static std::unique_ptr<TWirePeer> Connect(int port, const char* host = "127.0.0.1") {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, host, &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<TWirePeer>(fd);
  }

  void Close() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
  }
  int Fd() const { return FFd; }

  void Send(const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
      ssize_t k = ::send(FFd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
      if (k <= 0) return;
      done += static_cast<size_t>(k);
    }
  }
  /// Exactly n bytes, or nullopt on time-out or close.
  std::optional<std::string> Read(size_t n, int timeoutMs = 5000) {
    while (FBuf.size() < n) {
      if (!Fill(timeoutMs)) return std::nullopt;
    }
    std::string out = FBuf.substr(0, n);
    FBuf.erase(0, n);
    return out;
  }
  /// One line up to CR LF (without it), or nullopt.
  std::optional<std::string> ReadLine(int timeoutMs = 5000) {
    for (;;) {
      auto p = FBuf.find("\r\n");
      if (p != std::string::npos) {
        std::string line = FBuf.substr(0, p);
        FBuf.erase(0, p + 2);
        return line;
      }
      if (!Fill(timeoutMs)) return std::nullopt;
    }
  }
  /// True when the peer closed (EOF or reset) within timeoutMs; data before it is skipped.
  bool WaitClosed(int timeoutMs = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      FBuf.clear();
      int r = FillRaw(100);
      if (r < 0) return true;
    }
    return false;
  }

  // Binary frames.
  struct TFrame {
    int32_t Cmd = 0;
    std::string Head, Content;
  };
  void SendFrame(int32_t Cmd, const std::string& Head, const std::string& Content = {}) {
    uint8_t h[12];
    EncodeBinaryHeader({Cmd, static_cast<int32_t>(Head.size()), static_cast<int32_t>(Content.size())}, h);
    Send(std::string(reinterpret_cast<char*>(h), 12) + Head + Content);
  }
  std::optional<TFrame> ReadFrame(int timeoutMs = 5000) {
    auto h = Read(12, timeoutMs);
    if (!h) return std::nullopt;
    auto hdr = DecodeBinaryHeader(reinterpret_cast<const uint8_t*>(h->data()));
    TFrame f;
    f.Cmd = hdr.Cmd;
    auto head = Read(static_cast<size_t>(hdr.HeadLength), timeoutMs);
    auto content = Read(static_cast<size_t>(hdr.ContentLength), timeoutMs);
    if (!head || !content) return std::nullopt;
    f.Head = *head;
    f.Content = *content;
    return f;
  }
  /// The next frame of command Cmd, skipping others (keep-alives).
  std::optional<TFrame> ReadFrameOf(int32_t Cmd, int timeoutMs = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      auto f = ReadFrame(timeoutMs);
      if (!f) return std::nullopt;
      if (f->Cmd == Cmd) return f;
    }
    return std::nullopt;
  }

  // Text packets.
  struct TText {
    std::string Cmd;
    TJson Heads;
    std::string Content;
  };
  void SendPacket(const std::string& Cmd, const TJson& Heads, const std::string& Content = {}) {
    Send(FormatPacketHead(Cmd, &Heads, static_cast<int64_t>(Content.size())) + Content);
  }
  std::optional<TText> ReadPacket(int timeoutMs = 5000) {
    auto line = ReadLine(timeoutMs);
    if (!line) return std::nullopt;
    auto sp = line->rfind(' ');
    if (sp == std::string::npos) return std::nullopt;
    TText t;
    t.Cmd = line->substr(0, sp);
    size_t len = std::stoul(line->substr(sp + 1));
    auto heads = ReadLine(timeoutMs);
    if (!heads) return std::nullopt;
    t.Heads = ParseJson(*heads);
    auto content = Read(len, timeoutMs);
    if (!content) return std::nullopt;
    t.Content = *content;
    return t;
  }
  /// The next packet of command Cmd, skipping others.
  std::optional<TText> ReadPacketOf(const std::string& Cmd, int timeoutMs = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      auto p = ReadPacket(timeoutMs);
      if (!p) return std::nullopt;
      if (p->Cmd == Cmd) return p;
    }
    return std::nullopt;
  }

 private:
  // 1 data, 0 time-out, -1 closed.
  int FillRaw(int timeoutMs) {
    pollfd p{FFd, POLLIN, 0};
    int r = ::poll(&p, 1, timeoutMs);
    if (r <= 0) return 0;
    char buf[65536];
    ssize_t k = ::recv(FFd, buf, sizeof buf, 0);
    if (k <= 0) return -1;
    FBuf.append(buf, static_cast<size_t>(k));
    return 1;
  }
  bool Fill(int timeoutMs) { return FillRaw(timeoutMs) > 0; }

  int FFd = -1;
  std::string FBuf;
};

/// A blocking listener on 127.0.0.1 and a free port.
class TWireListener {
 public:
  TWireListener() {
    FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(FFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(FFd, 16) != 0 ||
        ::getsockname(FFd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("listen failed");
    FPort = ntohs(a.sin_port);
  }
  ~TWireListener() { ::close(FFd); }
  int Port() const { return FPort; }
  /// The next connection, or nil after timeoutMs.
  std::unique_ptr<TWirePeer> Accept(int timeoutMs = 5000) {
    pollfd p{FFd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return nullptr;
    int fd = ::accept4(FFd, nullptr, nullptr, SOCK_CLOEXEC);
    return fd < 0 ? nullptr : std::make_unique<TWirePeer>(fd);
  }

 private:
  int FFd = -1;
  int FPort = 0;
};

/// Head bytes built by a writer over TSharedMemory.
inline std::string HeadOf(const std::function<void(TSharedMemory&)>& fill) {
  TSharedMemory* m = new TSharedMemory();
  fill(*m);
  std::string s = m->ToString();
  m->Release();
  return s;
}
/// A stream over bytes for readers (the caller releases).
inline TSharedMemory* StreamOf(const std::string& bytes) { return NewSharedMemory(bytes); }

/// Polls cond every 5 ms for up to ms; true once it holds.
inline bool WaitFor(const std::function<bool()>& cond, int ms = 5000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return cond();
}
