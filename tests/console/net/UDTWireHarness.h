#pragma once
// The UDT wire harness: an engine on loopback with an injected clock and its timer stepped by
// hand, and a fake peer (a plain UDP socket) that captures and injects datagrams.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "console/net/NetUDTEngine.h"
#include "console/net/NetUDTSocket.h"
#include "udt/NetUDTHeads.h"

namespace corlane {

using TBytes = std::vector<uint8_t>;

inline uint32_t LoopbackIP() { return htonl(INADDR_LOOPBACK); }

/// Polls Pred every millisecond for up to TimeoutMs.
inline bool WaitUntil(const std::function<bool()>& Pred, int TimeoutMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (!Pred()) {
    if (std::chrono::steady_clock::now() >= end) return Pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

/// A datagram as captured.
struct TDatagram {
  TBytes bytes;
  TNetUDPHead h;
  TNetUDTHead t;
  TBytes Payload() const {
    const size_t at = h.cmd == udtRawData ? kUdpHeadSize : kUdtHeadsSize;
    return bytes.size() > at ? TBytes(bytes.begin() + static_cast<ptrdiff_t>(at), bytes.end()) : TBytes();
  }
};

/// Builds a datagram of type Cmd.
inline TBytes MakeDatagram(uint8_t Cmd, uint32_t Src, uint32_t Dest, TNetUDTHead T = {}, const TBytes& Payload = {},
                           uint8_t Tag = udtTagDirect, uint32_t DSAddress = 0, uint16_t DSPort = 0) {
  TNetUDPHead h;
  h.cmd = Cmd;
  h.tag = Tag;
  h.DSAddress = DSAddress;
  h.DSPort = DSPort;
  h.SrcHandle = Src;
  h.DestHandle = Dest;
  const size_t heads = Cmd == udtRawData ? kUdpHeadSize : kUdtHeadsSize;
  TBytes d(heads);
  WriteUDPHead(d.data(), h);
  if (Cmd != udtRawData) WriteUDTHead(d.data(), T);
  d.insert(d.end(), Payload.begin(), Payload.end());
  return d;
}

inline TBytes Pattern(size_t n, uint8_t seed = 1) {
  TBytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return b;
}

class TFakePeer {
 public:
  TFakePeer() {
    FFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = LoopbackIP();
    socklen_t len = sizeof a;
    ::bind(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(FFd, reinterpret_cast<sockaddr*>(&a), &len);
    FPort = ntohs(a.sin_port);
  }
  ~TFakePeer() { ::close(FFd); }
  TFakePeer(const TFakePeer&) = delete;
  TFakePeer& operator=(const TFakePeer&) = delete;

  uint16_t Port() const { return FPort; }
  void Send(uint16_t ToPort, const TBytes& d) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(ToPort);
    to.sin_addr.s_addr = LoopbackIP();
    ::sendto(FFd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  /// The next datagram within TimeoutMs (0: only one already there).
  std::optional<TDatagram> Recv(int TimeoutMs = 5000, uint16_t* FromPort = nullptr) {
    pollfd p{FFd, POLLIN, 0};
    if (::poll(&p, 1, TimeoutMs) <= 0) return std::nullopt;
    TDatagram d;
    d.bytes.resize(65536);
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(FFd, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return std::nullopt;
    d.bytes.resize(static_cast<size_t>(n));
    ReadUDPHead(d.bytes.data(), d.bytes.size(), d.h);
    ReadUDTHead(d.bytes.data(), d.bytes.size(), d.t);
    if (FromPort) *FromPort = ntohs(from.sin_port);
    return d;
  }
  /// The next datagram of type Cmd within TimeoutMs, skipping others.
  std::optional<TDatagram> RecvCmd(uint8_t Cmd, int TimeoutMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    for (;;) {
      const int left =
          static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      auto d = Recv(std::max(left, 0));
      if (!d) return std::nullopt;
      if (d->h.cmd == Cmd) return d;
    }
  }
  /// Every datagram already there.
  std::vector<TDatagram> Drain() {
    std::vector<TDatagram> all;
    while (auto d = Recv(0)) all.push_back(*d);
    return all;
  }

 private:
  int FFd = -1;
  uint16_t FPort = 0;
};

/// How the harness's clock moves: only when the test says (Held), or one millisecond on every
/// read with the engine's own timer running (Ticking: a round trip always takes a millisecond
/// or more, however fast the machine, and never more than the reads in between, however slow).
enum class THarnessClock { Held, Ticking };

/// An engine on loopback, its clock in the test's hand and its timer stepped by hand.
class TUDTHarness {
 public:
  explicit TUDTHarness(uint32_t Start = 1000000, bool AllowRelay = false, int32_t ReadSize = 65535,
                       THarnessClock Clock = THarnessClock::Held, bool TakeAccepts = true) {
    FClock->store(Start);
    TNetUDTEngineSettings s;
    s.Loopback = true;
    s.TimerEnabled = false;
    s.AllowRelay = AllowRelay;
    s.ReadSize = ReadSize;
    if (Clock == THarnessClock::Ticking) {
      s.Clock = [c = FClock] { return c->fetch_add(1); };
      s.TimerEnabled = true;
    } else {
      s.Clock = [c = FClock] { return c->load(); };
    }
    Engine = std::make_unique<TNetUDTEngine>(nullptr, s);
    if (TakeAccepts)
      Engine->OnUDTSocketAccept = [this](void*, TNetUDTSocket* S, TNetSocketType, const std::string&) {
        std::lock_guard g(FAcceptLock);
        FAccepted.push_back(S);
      };
    EXPECT_TRUE(Engine->Run(0));
  }
  ~TUDTHarness() {
    for (TNetUDTSocket* s : TakeAccepted()) {
      TNetUDTSocket::CloseSocket(s);
      s->Release();
    }
    Engine.reset();
  }

  uint32_t Now() const { return FClock->load(); }
  void Advance(uint32_t Ms) { FClock->fetch_add(Ms); }
  void Set(uint32_t Ms) { FClock->store(Ms); }
  uint16_t Port() const { return Engine->UdpPort(); }
  /// Waits until the engine has handled N datagrams in all, and what their handling posted (an
  /// accepted connection reaches its owner by a post): the count moves before a datagram is
  /// handled, so the first sync may run before the handler posts; the second runs after.
  void WaitReceived(uint64_t N) {
    EXPECT_TRUE(WaitUntil([&] { return Engine->Stats().Received >= N; })) << "received " << Engine->Stats().Received;
    Engine->Sync();
    Engine->Sync();
  }
  /// Sends from Peer and waits until the engine handled it.
  void Inject(TFakePeer& Peer, const TBytes& d) {
    const uint64_t n = Engine->Stats().Received;
    Peer.Send(Port(), d);
    WaitReceived(n + 1);
  }
  std::vector<TNetUDTSocket*> TakeAccepted() {
    std::lock_guard g(FAcceptLock);
    return std::exchange(FAccepted, {});
  }
  size_t AcceptedCount() {
    std::lock_guard g(FAcceptLock);
    return FAccepted.size();
  }

  std::unique_ptr<TNetUDTEngine> Engine;

 private:
  std::shared_ptr<std::atomic<uint32_t>> FClock = std::make_shared<std::atomic<uint32_t>>(0);
  std::mutex FAcceptLock;
  std::vector<TNetUDTSocket*> FAccepted;
};

/// A connection of the engine to the fake peer, established by hand: the peer answers the
/// request with PeerISN and handle PeerHandle.
struct TConnected {
  TNetUDTSocket* S = nullptr;
  uint32_t Handle = 0;
  uint32_t ISN = 0;
};

inline TConnected ConnectToPeer(TUDTHarness& H, TFakePeer& Peer, uint32_t PeerHandle, uint32_t PeerISN, uint16_t PeerWnd = 60000,
                                uint32_t PeerEngineID = 77) {
  TConnected c;
  c.S = TNetUDTSocket::Create(*H.Engine, PeerEngineID, LoopbackIP(), Peer.Port(), false, 0, 0);
  H.Engine->Sync();
  c.S->StartConnect();
  auto req = Peer.RecvCmd(udtConnectRequest);
  EXPECT_TRUE(req.has_value());
  if (!req) return c;
  c.Handle = req->h.SrcHandle;
  c.ISN = req->t.Sequence;
  H.Inject(Peer, MakeDatagram(udtConnectReply, PeerHandle, c.Handle, {H.Now(), PeerISN, H.Now(), PeerWnd}));
  auto ack = Peer.RecvCmd(udtAck);
  EXPECT_TRUE(ack.has_value());
  EXPECT_TRUE(c.S->Established());
  return c;
}

}  // namespace corlane
