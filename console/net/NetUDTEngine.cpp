/*
 * Runs many UDT connections over one UDP socket, with a single worker that owns the connection
 * lists and the receive buffer. Each datagram read is either raw, and goes to OnUdpData, or
 * belongs to the protocol, and is then relayed, dropped or routed by handles and address to a
 * connection. Other threads reach the lists by posting tasks to the worker, and wait on a promise
 * where they need a result. Each list holds one reference per entry; the creator's reference of an
 * accepted connection passes to the accept handler.
 */
#include "console/net/NetUDTEngine.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/ip/udp.hpp>
#include <cerrno>
#include <exception>
#include <future>
#include <utility>

#include "console/net/CompletionPortEngine.h"
#include "console/net/MainThreadTransmitter.h"
#include "console/net/NetDispatchs.h"
#include "console/net/NetTimer.h"
#include "console/net/NetUDTSocket.h"
#include "log/SysLog.h"
#include "udt/NetUDTHeads.h"

namespace corlane {

namespace {
constexpr int kSocketBufferSize = 0x80000;
// Counts failures in a row, as a good receive resets the counter. Once it is reached, reading
// stops until Run opens a new socket.
constexpr int32_t kMaxReadFailures = 8196;
constexpr int kReadsPerWakeUp = 64;  // then the worker serves timers and completions

std::string DottedText(uint32_t ip) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = ip;
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

// A dotted address or a host name; INADDR_NONE when neither.
uint32_t AddressOf(const std::string& host) {
  in_addr a{};
  // These two names are answered here without a lookup.
  if (host == "." || host == "localhost") return htonl(INADDR_LOOPBACK);
  if (::inet_pton(AF_INET, host.c_str(), &a) == 1) return a.s_addr;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* res = nullptr;
  // A name lookup can block the calling thread; dotted text has returned before this. Only the
  // first result is used.
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return INADDR_NONE;
  const uint32_t ip = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(res);
  return ip;
}
}  // namespace

/// The asio side of the socket: only touched on the worker.
struct TNetUDTEngine::TIo {
  explicit TIo(asio::io_context& Io) : Socket(Io) {}
  asio::ip::udp::socket Socket;
};

// With one worker, posted tasks run one at a time, so the connection lists need no lock. The timer
// is prepared here but not enabled until Run.
TNetUDTEngine::TNetUDTEngine(TMainThreadTransmitter* Transmitter, TNetUDTEngineSettings Settings)
    : FSettings(std::move(Settings)),
      FClock(FSettings.Clock ? FSettings.Clock : TUDTClock(SteadyUDTClock)),
      FTransmitter(Transmitter),
      FUDTEngineID(FClock()),
      FCompletionPortEngine(std::make_unique<TCompletionPortEngine>(1)),
      FIo(std::make_unique<TIo>(FCompletionPortEngine->Context())),
      FBuffer(65536) {
  // Zero, negative and oversized values fall back to 65535, which keeps each read inside the
  // 65536-byte buffer.
  if (FSettings.ReadSize <= 0 || FSettings.ReadSize > 65535) FSettings.ReadSize = 65535;
  FTimer = std::make_unique<TNetTimer>(*FCompletionPortEngine);
  FTimer->SetTag("UDTEngine");
  FTimer->SetInterval(FSettings.TimerInterval);
  FTimer->SetOnTimer([this](TNetTimer*) { OnTimer(); });
}

TNetUDTEngine::~TNetUDTEngine() {
  // The timer goes first: its destructor waits for a running tick, so OnTimer cannot be entered
  // from it during the teardown below.
  FTimer.reset();
  if (FCompletionPortEngine->Active()) {
    std::promise<void> done;
    Post([&] {
      Shutdown();
      // The completions and removals Shutdown posted run before this.
      Post([&] { done.set_value(); });
    });
    done.get_future().wait();
  }
  FCompletionPortEngine->Close();
  FCompletionPortEngine.reset();
  FIo.reset();
}

void TNetUDTEngine::Shutdown() {
  std::error_code ec;
  FIo->Socket.close(ec);  // closes the descriptor as well
  FRawUdpSocket.store(-1);
  // Dropping posts each removal; the list changes only then.
  std::vector<TNetUDTSocket*> all = FUdtSockets;
  for (TNetUDTSocket* s : all) s->EngineGone();
}

bool TNetUDTEngine::Run(uint16_t Port) {
  // Keeps two callers from both finding no socket and each binding one.
  std::lock_guard g(FRunLock);
  if (FRawUdpSocket.load() != -1) return false;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int size = kSocketBufferSize;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(Port);
  a.sin_addr.s_addr = htonl(FSettings.Loopback ? INADDR_LOOPBACK : INADDR_ANY);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    return false;
  }
  // With Port 0 the system picks a free port, so the number is taken from getsockname and not from
  // the argument.
  FUdpPort.store(ntohs(a.sin_port));
  std::promise<bool> bound;
  // The lambda refers to locals of this function; waiting for the promise below keeps them alive
  // until it has run.
  RunOnWorker([&] {
    std::error_code ec;
    FIo->Socket.assign(asio::ip::udp::v4(), fd, ec);
    if (ec) {
      ::close(fd);
      bound.set_value(false);
      return;
    }
    FReadFailedCount = 0;
    // The asio socket owns the descriptor by now. This atomic copy serves the direct sendto and
    // recvfrom calls, and -1 in it means not running.
    FRawUdpSocket.store(fd);
    StartRead();
    bound.set_value(true);
  });
  if (!bound.get_future().get()) return false;
  if (FSettings.TimerEnabled) FTimer->SetEnable(true);
  return true;
}

void TNetUDTEngine::CloseRawSocket() {
  std::promise<void> done;
  RunOnWorker([&] {
    std::error_code ec;
    // Closing ends the pending wait with an error, and its handler then returns without starting
    // another.
    FIo->Socket.close(ec);
    FRawUdpSocket.store(-1);
    done.set_value();
  });
  done.get_future().wait();
}

bool TNetUDTEngine::SendRawData(const std::string& ip, uint16_t Port, const void* Buffer, int32_t Count) {
  if (ip.empty()) return false;
  const uint32_t a = AddressOf(ip);
  if (a == INADDR_NONE) return false;
  return SendRawData(a, Port, Buffer, Count);
}

bool TNetUDTEngine::SendRawData(uint32_t ip, uint16_t Port, const void* Buffer, int32_t Count) {
  if (Count < 0 || Count > 65536) return false;
  const int fd = FRawUdpSocket.load();
  if (fd < 0) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(Port);
  to.sin_addr.s_addr = ip;
  // With MSG_DONTWAIT a full send buffer makes the call fail at once instead of holding up the
  // caller, who gets false.
  return ::sendto(fd, Buffer, static_cast<size_t>(Count), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof to) == Count;
}

void TNetUDTEngine::SendTo(uint32_t ip, uint16_t port, const uint8_t* Data, size_t len) {
  SendRawData(ip, port, Data, static_cast<int32_t>(len));
}

// ---- worker plumbing ----

bool TNetUDTEngine::OnWorker() const { return FCompletionPortEngine->CurrentThreadIsWorkThread(); }

void TNetUDTEngine::Post(std::function<void()> Work) {
  // An exception derived from std::exception ends just this task: it is logged and the worker
  // carries on.
  FCompletionPortEngine->Post([w = std::move(Work)] {
    try {
      w();
    } catch (const std::exception& e) {
      SysLog().LogByTime(std::string("TNetUDTEngine Error:") + e.what());
    }
  });
}

void TNetUDTEngine::RunOnWorker(std::function<void()> Work) {
  // On the worker the task runs at once, ahead of tasks already queued; from elsewhere it takes
  // its place behind them.
  if (OnWorker()) {
    Work();
    return;
  }
  Post(std::move(Work));
}

void TNetUDTEngine::Sync() {
  // The posted task could not start until this call returned, so waiting for it on the worker
  // would never end.
  if (OnWorker()) RaiseError("TNetUDTEngine.Sync on its own worker");
  std::promise<void> done;
  Post([&] { done.set_value(); });
  done.get_future().wait();
}

void TNetUDTEngine::TimerStep() {
  if (OnWorker()) RaiseError("TNetUDTEngine.TimerStep on its own worker");
  std::promise<void> done;
  Post([&] {
    OnTimer();
    done.set_value();
  });
  done.get_future().wait();
}

size_t TNetUDTEngine::SocketCount() {
  // Call this off the worker, for the same reason as Sync: the count is taken by a posted task.
  std::promise<size_t> n;
  Post([&] { n.set_value(FUdtSockets.size()); });
  return n.get_future().get();
}

size_t TNetUDTEngine::EstablishedCount() {
  std::promise<size_t> n;
  Post([&] { n.set_value(FEstablishedConnections.size()); });
  return n.get_future().get();
}

TNetUDTEngineStats TNetUDTEngine::Stats() {
  std::lock_guard g(FStatsLock);
  return FStats;
}

// ---- registry ----

void TNetUDTEngine::AddSocket(TNetUDTSocket* S) {
  // The list's reference is taken before the task is queued, so the connection cannot be freed
  // while the task waits its turn.
  S->AddRef();
  RunOnWorker([this, S] { FUdtSockets.push_back(S); });
}

void TNetUDTEngine::AddEstablished(TNetUDTSocket* S) {
  S->AddRef();
  RunOnWorker([this, S] {
    const std::string key = S->ConnectionKey();
    // A key that is already taken keeps its first connection; the reference taken for the newcomer
    // is given back before the error is raised.
    if (!FEstablishedConnections.emplace(key, S).second) {
      S->Release();
      RaiseError("FEstablishedConnections.ValueOf(hashStr)<>-1");
    }
  });
}

void TNetUDTEngine::RemoveEstablished(TNetUDTSocket* S) {
  RunOnWorker([this, S] {
    auto it = FEstablishedConnections.find(S->ConnectionKey());
    // The key may belong to another connection, whose entry and reference must stay.
    if (it != FEstablishedConnections.end() && it->second == S) {
      FEstablishedConnections.erase(it);
      S->Release();
    }
  });
}

void TNetUDTEngine::RemoveSocket(TNetUDTSocket* S) {
  // Posted even when already on the worker, so that a loop over FUdtSockets further up the stack
  // keeps its iterators and the connection is not freed under its own running method.
  Post([this, S] {
    // Runs inline here, while the list's reference still keeps the connection alive for the key
    // lookup.
    RemoveEstablished(S);
    for (auto it = FUdtSockets.begin(); it != FUdtSockets.end(); ++it) {
      if (*it == S) {
        FUdtSockets.erase(it);
        S->Release();
        break;
      }
    }
  });
}

namespace {
// The creator's reference of an accepted connection on its way to the owner; closed and
// released when it never arrives (engine shutdown).
struct TAcceptHandOver {
  TNetUDTSocket* S = nullptr;
  ~TAcceptHandOver() {
    if (S) {
      TNetUDTSocket::CloseSocket(S);
      S->Release();
    }
  }
};
}  // namespace

void TNetUDTEngine::NotifyAccept(TNetUDTSocket* S) {
  // Posted: the owner's handler runs without the connection's lock held, so that it may take
  // locks of its own objects that call into the connection.
  auto hand = std::make_shared<TAcceptHandOver>();
  hand->S = S;
  // The shared holder makes the lambda copyable, as std::function requires. It is emptied as the
  // connection leaves it; otherwise its destructor would close a connection that the handler now
  // owns.
  Post([this, hand] { DeliverAccept(std::exchange(hand->S, nullptr)); });
}

void TNetUDTEngine::DeliverAccept(TNetUDTSocket* S) {
  TOnUDTSocketAccept handler = OnUDTSocketAccept;
  if (!handler) {
    // Nobody takes it: the peer gets the end of stream, and the creator's reference goes.
    TNetUDTSocket::CloseSocket(S);
    S->Release();
    return;
  }
  if (MainThreadNotify && FTransmitter) {
    // A new holder covers the second leg, from the worker to the main thread.
    auto hand = std::make_shared<TAcceptHandOver>();
    hand->S = S;
    FTransmitter->Transfer(MakeDispatch([this, hand, handler] {
                             handler(this, std::exchange(hand->S, nullptr), TNetSocketType::udt, std::string());
                           }),
                           false);
    return;
  }
  handler(this, S, TNetSocketType::udt, std::string());
}

// ---- reception ----

void TNetUDTEngine::StartRead() {
  if (FRawUdpSocket.load() < 0 || FReadFailedCount >= kMaxReadFailures) return;
  // This waits for readability and receives nothing itself; OnUdpRead does the receiving. The next
  // wait is started from the handler, so one is pending at a time.
  FIo->Socket.async_wait(asio::ip::udp::socket::wait_read, [this](const std::error_code& ec) {
    if (ec) return;  // closed
    try {
      OnUdpRead();
    } catch (const std::exception& e) {
      SysLog().LogByTime(std::string("TNetUDTEngine.OnUdpRead Error:") + e.what());
    }
    // Reached after a logged exception too, so one bad datagram does not end reception. StartRead
    // itself checks for a closed socket and for the failure limit.
    StartRead();
  });
}

void TNetUDTEngine::OnUdpRead() {
  for (int i = 0; i < kReadsPerWakeUp; ++i) {
    // Read anew in each round, because a handler called for the previous datagram may have closed
    // the socket.
    const int fd = FRawUdpSocket.load();
    if (fd < 0) return;
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    // MSG_TRUNC makes the call return the datagram's real length even when it did not fit. With a
    // ReadSize of 1500, a datagram of 2000 bytes returns 2000 and is dropped below, not handled
    // cut short.
    const ssize_t n = ::recvfrom(fd, FBuffer.data(), static_cast<size_t>(FSettings.ReadSize), MSG_DONTWAIT | MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n < 0 || n > FSettings.ReadSize) {
      // A failed receive, or a datagram larger than the read (dropped).
      {
        std::lock_guard g(FStatsLock);
        ++FStats.ReadFailed;
      }
      if (++FReadFailedCount >= kMaxReadFailures) {
        SysLog().LogByTime("TNetUDTEngine: receiving stopped after repeated failures");
        return;
      }
      continue;
    }
    FReadFailedCount = 0;
    // An empty datagram proves the socket works, so it clears the failure count, but it is neither
    // counted as received nor passed on.
    if (n == 0) continue;
    {
      std::lock_guard g(FStatsLock);
      ++FStats.Received;
    }
    HandleDatagram(static_cast<size_t>(n), from.sin_addr.s_addr, ntohs(from.sin_port));
  }
}

void TNetUDTEngine::HandleDatagram(size_t N, uint32_t FromIP, uint16_t FromPort) {
  if (IsUdtProtocolDatagram(FBuffer.data(), N))
    DispatchDatagram(N, FromIP, FromPort);
  else
    DeliverRaw(N, FromIP, FromPort);
}

void TNetUDTEngine::DeliverRaw(size_t N, uint32_t FromIP, uint16_t FromPort) {
  {
    std::lock_guard g(FStatsLock);
    ++FStats.Raw;
  }
  TOnUdpData handler = OnUdpData;
  if (!handler) return;
  // The next receive overwrites FBuffer, while a handler on the main thread may run much later, so
  // it gets its own copy.
  auto copy = std::make_shared<std::vector<uint8_t>>(FBuffer.begin(), FBuffer.begin() + static_cast<ptrdiff_t>(N));
  std::string from = DottedText(FromIP);
  if (MainThreadNotify && FTransmitter) {
    FTransmitter->Transfer(MakeDispatch([this, handler, copy, from, FromPort] {
                             handler(this, copy->data(), static_cast<int32_t>(copy->size()), from, FromPort);
                           }),
                           false);
    return;
  }
  handler(this, copy->data(), static_cast<int32_t>(copy->size()), from, FromPort);
}

void TNetUDTEngine::DispatchDatagram(size_t N, uint32_t FromIP, uint16_t FromPort) {
  uint8_t* d = FBuffer.data();
  TNetUDPHead h;
  ReadUDPHead(d, N, h);
  auto drop = [this] {
    std::lock_guard g(FStatsLock);
    ++FStats.Dropped;
  };
  if (h.tag == udtTagForward) {
    if (!FSettings.AllowRelay) {
      // Logged once per engine, so a stream of such datagrams does not fill the log; each one
      // still counts as dropped.
      if (!FRelayRefusedLogged) {
        FRelayRefusedLogged = true;
        SysLog().LogByTime("TNetUDTEngine: datagrams to forward are dropped (this engine does not relay)");
      }
      drop();
      return;
    }
    uint32_t target = 0;
    uint16_t targetPort = 0;
    // Relaying involves no connection: this call supplies the target, and the same N bytes are
    // sent on to it.
    UdtRewriteForward(d, N, FromIP, FromPort, target, targetPort);
    SendTo(target, targetPort, d, N);
    std::lock_guard g(FStatsLock);
    ++FStats.Relayed;
    return;
  }
  // Drops tags above the last one handled, and datagrams too short for the head their command
  // carries, so a connection gets at least kUdtHeadsSize bytes for those commands.
  if (h.tag > udtTagForwarded || (UdtCmdHasUdtHead(h.cmd) && N < kUdtHeadsSize)) {
    drop();
    return;
  }
  // A direct datagram is identified by its sender. For a forwarded one the sender is the relay, so
  // the peer's address comes from the head.
  const uint32_t remoteIP = h.tag == udtTagDirect ? FromIP : h.DSAddress;
  const uint16_t remotePort = h.tag == udtTagDirect ? FromPort : h.DSPort;
  auto matches = [&](TNetUDTSocket* s) { return s->MatchesAddress(h.tag, FromIP, FromPort, h.DSAddress, h.DSPort); };
  TNetUDTSocket* target = nullptr;
  switch (h.cmd) {
    case udtConnectRequest: {
      for (TNetUDTSocket* s : FUdtSockets) {
        // A connect request is matched by the peer's handle and address alone; the peer has no
        // handle of this side to name yet.
        if (s->RemoteHandle() != h.SrcHandle || !matches(s)) continue;
        const TNetUDTState st = s->State();
        // The request is a repeat for a connection still being set up, so it goes there and no
        // second connection is created.
        if (st == TNetUDTState::utsSyn_Rcvd) {
          target = s;
          break;
        }
        // A late repeat of a request already answered and established: nothing new.
        if (st != TNetUDTState::utsClosed && !s->Destroyed()) {
          drop();
          return;
        }
      }
      if (!target) {
        TNetUDTSocket* s = TNetUDTSocket::Create(*this);
        if (!s->AcceptRequest(d, N, FromPort, FromIP)) {
          s->DropNow();  // releases the creator's reference too
          drop();
        }
        // The new connection has already taken the request through AcceptRequest, so it must not
        // reach OnDatagram as well.
        return;
      }
      break;
    }
    case udtConnectReply:
      for (TNetUDTSocket* s : FUdtSockets) {
        if (s->Handle() != h.DestHandle || !matches(s)) continue;
        const TNetUDTState st = s->State();
        // A repeated reply reaches an established connector too, which acknowledges it again.
        if (st == TNetUDTState::utsSyn_Send || (st == TNetUDTState::utsEstablished && s->RemoteHandle() == h.SrcHandle)) {
          target = s;
          break;
        }
      }
      break;
    case udtData:
    case udtAck:
    case udtWindowUpdate:
    case udtWindowProbe:
    case udtRawData: {
      // The map finds an established connection without a scan. The address is still checked, as
      // the key alone does not cover the tag.
      auto it = FEstablishedConnections.find(UDTConnectionKey(h.SrcHandle, h.DestHandle, remoteIP, remotePort));
      if (it != FEstablishedConnections.end() && matches(it->second)) {
        target = it->second;
        break;
      }
      // Serves connections that are not in the map, for example one still in utsSyn_Rcvd whose
      // peer already sends data. Both handles must agree.
      for (TNetUDTSocket* s : FUdtSockets) {
        if (s->Handle() == h.DestHandle && s->RemoteHandle() == h.SrcHandle && s->State() != TNetUDTState::utsClosed &&
            matches(s)) {
          target = s;
          break;
        }
      }
      break;
    }
    default:
      break;
  }
  // Unknown commands end here as well, since the default case leaves the target null.
  if (!target) {
    drop();
    return;
  }
  // The pointer leads into FBuffer, which the next receive overwrites, so the bytes hold good just
  // for this call.
  target->OnDatagram(d, N, FromPort, FromIP);
}

void TNetUDTEngine::OnTimer() {
  // From the last to the first; a step may drop (the removal is posted).
  std::vector<TNetUDTSocket*> all = FUdtSockets;
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    // Each step is guarded separately, so an exception in one connection does not cost the others
    // their step. The copied pointers carry no references; they stay valid because posted removals
    // run after this task.
    try {
      (*it)->OnTimer();
    } catch (const std::exception& e) {
      SysLog().LogByTime(std::string("TNetUDTEngine.OnTimer Error:") + e.what());
    }
  }
}

}  // namespace corlane
