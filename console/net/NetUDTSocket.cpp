/*
 * Runs one end of a reliable byte stream over UDP: handshake, numbered data with resends, two send
 * windows, and an orderly close. Application calls put bytes into FSendPackets and take them from
 * FRecvBuffer, while the engine feeds in datagrams through OnDatagram and time through OnTimer.
 * Both sides work on the same state under FLock, and callbacks are posted instead of being run
 * under it. Drop is the single way out: it ends pending operations, leaves the engine and gives up
 * the socket's own reference, so whoever calls in must hold one of its own.
 */
#include "console/net/NetUDTSocket.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "console/net/NetUDTEngine.h"
#include "console/net/UDTSequence.h"
#include "log/SysLog.h"
#include "udt/NetUDTHeads.h"

namespace corlane {

namespace {
std::atomic<int64_t> GLiveSockets{0};
// Room for one full datagram: 991 bytes of payload and 32 of heads.
constexpr int32_t kInitialCwnd = 1023;
constexpr int32_t kMaxCwnd = 1 << 24;  // far above any window the 16-bit Wnd allows
constexpr double kDefaultRTO = 500;
constexpr double kMaxRTO = 5000;
constexpr uint32_t kSynInterval = 500;
constexpr uint32_t kSynRcvdLimit = 30000;
constexpr uint32_t kProbeInterval = 1000;
constexpr uint32_t kCloseLimit = 15000;
constexpr size_t kMaxKeptRaw = 16;

std::mutex GHandleLock;
// Starts from the clock and not from a constant, so a new process does not begin with the same
// handles each time.
uint32_t GNextHandle = SteadyUDTClock();
}  // namespace

uint32_t NextUDTHandle() {
  std::lock_guard g(GHandleLock);
  return ++GNextHandle;
}

// ---- life ----

TNetUDTSocket::TNetUDTSocket(TNetUDTEngine& Engine) : FEngine(Engine), FHandle(NextUDTHandle()) {
  GLiveSockets.fetch_add(1);
  // FISN is the last sequence number used so far. The handshake announces it, and the first data
  // byte gets FISN + 1.
  FISN = FStartTickCount = Now();
  FLastSendConfiremedSequence = FISN;
}

TNetUDTSocket::~TNetUDTSocket() { GLiveSockets.fetch_sub(1); }

int64_t TNetUDTSocket::LiveCount() { return GLiveSockets.load(); }

void TNetUDTSocket::AfterConstruction() {
  // Set before AddSocket, which makes the object known to the worker. Drop gives back the socket's
  // own reference.
  FRefCount.store(2);  // the creator's and its own
  FEngine.AddSocket(this);
}

// The accepting form. No owner knows the object yet, so FHoldsCreatorRef marks the creator's
// reference as still in the socket's hands: BecomeEstablished passes it to the accept handler, or
// Drop releases it.
TNetUDTSocket* TNetUDTSocket::Create(TNetUDTEngine& Engine) {
  auto* s = new TNetUDTSocket(Engine);
  s->FIsAcceptSocket = true;
  s->FHoldsCreatorRef = true;
  s->AfterConstruction();
  return s;
}

// The connecting form. The creator's reference belongs to the caller, who must Release it;
// FHoldsCreatorRef is not set here, so Drop leaves that reference alone.
TNetUDTSocket* TNetUDTSocket::Create(TNetUDTEngine& Engine, uint32_t RemoteEngineID, uint32_t RemoteIP, uint16_t RemotePort,
                                     bool UserProxy, uint32_t ProxyIP, uint16_t ProxyPort) {
  auto* s = new TNetUDTSocket(Engine);
  s->FRemoteEngineID = RemoteEngineID;
  s->FRemoteIP = RemoteIP;
  s->FRemotePort = RemotePort;
  s->FUseProxy = UserProxy;
  if (UserProxy) {
    s->FProxyIP = ProxyIP;
    s->FProxyPort = ProxyPort;
  }
  s->AfterConstruction();
  return s;
}

int TNetUDTSocket::AddRef() { return FRefCount.fetch_add(1) + 1; }

// The last Release deletes the object and its FLock with it, so it must not happen while that lock
// is held. Methods that may reach Drop therefore take an extra reference outside the lock.
int TNetUDTSocket::Release() {
  const int n = FRefCount.fetch_sub(1) - 1;
  if (n < 0) {
    std::fprintf(stderr, "TNetUDTSocket.Release: reference count below zero\n");
    std::abort();
  }
  if (n == 0) delete this;
  return n;
}

uint32_t TNetUDTSocket::Now() const { return FEngine.Now(); }

// ---- accessors ----

bool TNetUDTSocket::Established() {
  std::lock_guard g(FLock);
  return FState == TNetUDTState::utsEstablished;
}
TNetUDTState TNetUDTSocket::State() {
  std::lock_guard g(FLock);
  return FState;
}
uint32_t TNetUDTSocket::RemoteHandle() {
  std::lock_guard g(FLock);
  return FRemoteHandle;
}
uint32_t TNetUDTSocket::RemoteIP() {
  std::lock_guard g(FLock);
  return FRemoteIP;
}
uint16_t TNetUDTSocket::RemotePort() {
  std::lock_guard g(FLock);
  return FRemotePort;
}
bool TNetUDTSocket::Destroyed() {
  std::lock_guard g(FLock);
  return FDestroyed;
}
bool TNetUDTSocket::IsAcceptSocket() {
  std::lock_guard g(FLock);
  return FIsAcceptSocket;
}
double TNetUDTSocket::RTTS() {
  std::lock_guard g(FLock);
  return FRTTS;
}
double TNetUDTSocket::RTO() {
  std::lock_guard g(FLock);
  return FRTO;
}
int32_t TNetUDTSocket::Cwnd() {
  std::lock_guard g(FLock);
  return FSnd_cwnd;
}
int32_t TNetUDTSocket::Ssthresh() {
  std::lock_guard g(FLock);
  return Fssthresh;
}
int32_t TNetUDTSocket::SndWnd() {
  std::lock_guard g(FLock);
  return FSnd_wnd;
}
size_t TNetUDTSocket::HeldCount() {
  std::lock_guard g(FLock);
  return FSendPackets.Count();
}
uint32_t TNetUDTSocket::ISN() {
  std::lock_guard g(FLock);
  return FISN;
}
TNetUDTStats TNetUDTSocket::Stats() {
  std::lock_guard g(FLock);
  return FStats;
}
int32_t TNetUDTSocket::RecvWindow() {
  std::lock_guard g(FLock);
  const int32_t free = FRecvBuffer.FreeSize();
  // One byte less than is free, so an empty buffer announces 65525, which fits the 16-bit Wnd.
  // OnData accepts bytes up to this same edge.
  return free > 0 ? free - 1 : 0;
}

std::string TNetUDTSocket::ConnectionKey() {
  std::lock_guard g(FLock);
  return UDTConnectionKey(FRemoteHandle, FHandle, FRemoteIP, FRemotePort);
}

// Tells whether a datagram came by the route this connection uses. Through a proxy the outer
// address is the proxy's, and the DS fields must name the peer.
bool TNetUDTSocket::MatchesAddress(uint8_t Tag, uint32_t Address, uint16_t Port, uint32_t DSAddress, uint16_t DSPort) {
  std::lock_guard g(FLock);
  if (!FUseProxy) return Tag == udtTagDirect && Address == FRemoteIP && Port == FRemotePort;
  return Tag == udtTagForwarded && DSAddress == FRemoteIP && DSPort == FRemotePort && Address == FProxyIP && Port == FProxyPort;
}

bool TNetUDTSocket::AcksActive() const {
  // After a local close the held data and the end mark still have to get through, so
  // acknowledgements count in utsFinVoluntary too.
  return FState == TNetUDTState::utsEstablished || FState == TNetUDTState::utsFinVoluntary;
}

// ---- sending datagrams ----

void TNetUDTSocket::FillUDPHead(uint8_t* Out, uint8_t Cmd) {
  TNetUDPHead h;
  h.cmd = Cmd;
  h.SrcHandle = FHandle;
  h.DestHandle = FRemoteHandle;
  // The datagram itself goes to the proxy (see Transmit); the DS fields tell it the final
  // destination.
  if (FUseProxy) {
    h.tag = udtTagForward;
    h.DSAddress = FRemoteIP;
    h.DSPort = FRemotePort;
  }
  WriteUDPHead(Out, h);
}

void TNetUDTSocket::Transmit(const uint8_t* Data, size_t Len) {
  if (FDestroyed) return;
  if (FUseProxy)
    FEngine.SendTo(FProxyIP, FProxyPort, Data, Len);
  else
    FEngine.SendTo(FRemoteIP, FRemotePort, Data, Len);
}

// Sends heads without payload. Control datagrams are not kept in FSendPackets, so nothing resends
// them by itself: the timer repeats requests, replies and probes, and a repeated data datagram
// brings a new acknowledgement.
void TNetUDTSocket::SendControl(uint8_t Cmd, uint32_t ACKSequence, uint32_t Sequence, uint32_t Tick, uint16_t Wnd) {
  uint8_t d[kUdtHeadsSize];
  FillUDPHead(d, Cmd);
  WriteUDTHead(d, TNetUDTHead{ACKSequence, Sequence, Tick, Wnd});
  Transmit(d, sizeof d);
}

void TNetUDTSocket::SendConnectRequest() {
  FLastSynSendTickCount = Now();
  // The ACKSequence field carries the wanted engine's ID here; OnConnectRequest ignores a request
  // that names another one.
  SendControl(udtConnectRequest, FRemoteEngineID, FISN, FLastSynSendTickCount, static_cast<uint16_t>(RecvWindow()));
}

void TNetUDTSocket::SendConnectReply() {
  const uint32_t now = FLastReplySendTickCount = Now();
  // Our clock goes out in the ACKSequence field, and the connector returns it as the Tick of its
  // acknowledgement. OnAck can then measure the round trip on this clock alone.
  SendControl(udtConnectReply, now, FISN, now, static_cast<uint16_t>(RecvWindow()));
}

void TNetUDTSocket::SendAck(uint32_t S, uint32_t T) {
  // Carries two acknowledgements: S names one datagram, and FLastConfirmedSequence covers
  // everything up to the last one received in order. Both are the first sequence number of a
  // datagram, not its last byte, because the sender looks its datagrams up by FSequence.
  SendControl(udtAck, FLastConfirmedSequence, S, T, static_cast<uint16_t>(RecvWindow()));
}

void TNetUDTSocket::SendWindowUpdate() {
  SendControl(udtWindowUpdate, FLastConfirmedSequence, 0, 0, static_cast<uint16_t>(RecvWindow()));
}

void TNetUDTSocket::SendWindowProbe() {
  FLastWndKeepAliveTickCount = Now();
  ++FStats.Probes;
  SendControl(udtWindowProbe, 0, 0, 0, 0);
}

// Numbers a datagram and puts it in FSendPackets, which owns the returned object. It is not sent
// yet.
TNetUDTSendingDataPacket* TNetUDTSocket::MakeDataPacket(const uint8_t* Data, int32_t Count) {
  auto p = std::make_unique<TNetUDTSendingDataPacket>();
  p->FPacket.resize(kUdtHeadsSize + static_cast<size_t>(Count));
  if (Count > 0) std::memcpy(p->FPacket.data() + kUdtHeadsSize, Data, static_cast<size_t>(Count));
  p->FDataSize = Count;
  p->FSequence = FISN + 1;
  // FISN moves to the last number used: from 1000, 991 bytes take 1001 to 1991. An empty datagram
  // marks the end of the stream and uses up one number, so it can be acknowledged like data.
  FISN += Count > 0 ? static_cast<uint32_t>(Count) : 1u;
  FillUDPHead(p->FPacket.data(), udtData);
  WriteUDTHead(p->FPacket.data(), TNetUDTHead{0, p->FSequence, 0, 0});
  p->FBaseRTO = FRTO;
  TNetUDTSendingDataPacket* raw = p.get();
  FSendPackets.Add(std::move(p));
  return raw;
}

// Does a first send at once, and a repeat only when the datagram's own wait is over. Each repeat
// lengthens the wait by 200 ms up to 5000: 500, 700, 900 and so on.
void TNetUDTSocket::SendPacket(TNetUDTSendingDataPacket& P) {
  if (P.FConfirmed) return;
  const uint32_t now = Now();
  if (P.FTryCnt > 0) {
    if (UDTElapsed(now, P.FTickCount) < static_cast<uint32_t>(P.FBaseRTO)) return;
    P.FBaseRTO = P.FBaseRTO + 200 >= kMaxRTO ? kMaxRTO : P.FBaseRTO + 200;
    ++FStats.TimerResends;
  } else {
    // A first send: no estimate yet waits 500 ms; an estimate waits at least 200 ms.
    P.FBaseRTO = P.FBaseRTO == 0 ? kDefaultRTO : std::clamp(P.FBaseRTO, kUDTMinRTO, kMaxRTO);
  }
  P.FTickCount = now;
  ++P.FTryCnt;
  // The head is written anew for each send, so a repeat carries the current acknowledgement,
  // window and tick. The peer echoes the tick, which ties the measured round trip to the copy that
  // arrived.
  TNetUDTHead t{FLastConfirmedSequence, P.FSequence, now, static_cast<uint16_t>(RecvWindow())};
  WriteUDTHead(P.FPacket.data(), t);
  ++FStats.DataSent;
  Transmit(P.FPacket.data(), P.FPacket.size());
}

// Resends without waiting for the timeout. FBaseRTO stays as it is, but the wait starts again from
// now, so the timer does not repeat the datagram right after.
void TNetUDTSocket::PowerSend(TNetUDTSendingDataPacket& P) {
  if (P.FConfirmed || P.FTryCnt == 0) return;
  const uint32_t now = Now();
  P.FTickCount = now;
  P.FTryCnt = 1;
  WriteUDTHead(P.FPacket.data(), TNetUDTHead{FLastConfirmedSequence, P.FSequence, now, static_cast<uint16_t>(RecvWindow())});
  ++FStats.FastResends;
  ++FStats.DataSent;
  Transmit(P.FPacket.data(), P.FPacket.size());
}

void TNetUDTSocket::SendPackets() {
  const uint64_t before = FStats.TimerResends;
  for (auto& p : FSendPackets.Items()) SendPacket(*p);
  // However many datagrams timed out in this step, the window is cut once: from 10000, Fssthresh
  // becomes 5000 and FSnd_cwnd 1023. Fssthresh never goes below two full datagrams here.
  if (FStats.TimerResends != before) {
    Fssthresh = std::max(FSnd_cwnd / 2, 2046);
    FSnd_cwnd = kInitialCwnd;
  }
}

// Moves on whatever waits for room: a pending send, or after a close the final Drop. Called with
// FLock held, and the caller needs a reference because Drop may release the socket's own.
void TNetUDTSocket::SendPending() {
  if (FState == TNetUDTState::utsEstablished && FSendCompletionHandle.Pending) {
    const int64_t free = FSendPackets.FreeSize(FSnd_wnd, FSnd_cwnd);
    if (free > 0) {
      // One call sends one datagram and completes the operation with its size, even if that is
      // less than len. The application sends the rest with a new call.
      const int32_t n = static_cast<int32_t>(std::min<int64_t>({FSendCompletionHandle.len, free, kUdtMaxPayload}));
      SendPacket(*MakeDataPacket(FSendCompletionHandle.SendBuf, n));
      Complete(FSendCompletionHandle, static_cast<uint32_t>(n));
    }
  } else if (FState == TNetUDTState::utsFinVoluntary && FSendPackets.Empty()) {
    // The end mark is held like data, so an empty queue means the peer has acknowledged that too.
    Drop();
  }
}

void TNetUDTSocket::GrowWindow() {
  // Up to Fssthresh each advancing acknowledgement adds a full datagram. Above it the step shrinks
  // as the window grows: at 10230 it is 1046529 / 10230 = 102 bytes, about one datagram per
  // window.
  if (Fssthresh < FSnd_cwnd)
    FSnd_cwnd += 1046529 / FSnd_cwnd;
  else
    FSnd_cwnd += 1023;
  FSnd_cwnd = std::min(FSnd_cwnd, kMaxCwnd);
}

void TNetUDTSocket::UpdateRTT(double Sample) {
  FStats.LongestRTT = std::max(FStats.LongestRTT, Sample);
  // Zero means no estimate yet. A first sample of 100 gives FRTTS 100, FRTTD 50 and FRTO 300; a
  // second of 200 gives 112.5, 59.375 and 350, the deviation being taken from the new average.
  FRTTS = FRTTS == 0 ? Sample : 0.875 * FRTTS + 0.125 * Sample;
  FRTTD = FRTTD == 0 ? std::floor(Sample / 2) : 0.75 * FRTTD + 0.25 * std::fabs(FRTTS - Sample);
  FRTO = FRTTS + 4 * FRTTD;
}

// ---- completions ----

void TNetUDTSocket::Complete(TPending& P, uint32_t Transferred) {
  if (!P.Pending) return;
  P.Pending = false;
  // The slot is emptied before the callback is posted, so the callback can start the next
  // operation of the same kind.
  TUDTCompletion done = std::move(P.Done);
  P.Done = nullptr;
  P.Buf = nullptr;
  P.SendBuf = nullptr;
  if (done) FEngine.Post([d = std::move(done), Transferred] { d(Transferred); });
}

void TNetUDTSocket::CompleteAll() {
  Complete(FReadCompletionHandle, 0);
  Complete(FSendCompletionHandle, 0);
  Complete(FUdpReadCompletionHandle, 0);
}

void TNetUDTSocket::DeliverRead() {
  // Wakes callers blocked in Recv. A pending WSAUDTRecv is served below, if there is one.
  if (FRecvBuffer.DataSize() > 0 || FRecvBuffer.Finished()) FReadEvent.notify_all();
  if (!FReadCompletionHandle.Pending) return;
  if (FRecvBuffer.DataSize() > 0) {
    const int32_t n = FRecvBuffer.Extract(FReadCompletionHandle.Buf, FReadCompletionHandle.len);
    Complete(FReadCompletionHandle, static_cast<uint32_t>(n));
  } else if (FRecvBuffer.Finished()) {
    // The application now learns of the end. CloseSocket uses this flag to choose the closing
    // state, and WSAUDTRecv refuses further reads. Buffered data is handed out first, so the end
    // is reported only once the buffer is empty.
    FFinPassive = true;
    Complete(FReadCompletionHandle, 0);
  }
}

// ---- application calls ----

void TNetUDTSocket::StartConnect(std::function<void(bool Established)> Done, int32_t TimeOut) {
  std::lock_guard g(FLock);
  if (FState != TNetUDTState::utsClosed || FDestroyed || !FActive) {
    if (Done) FEngine.Post([d = std::move(Done)] { d(false); });
    return;
  }
  // Called once, through ConnectDone: with true from OnConnectReply, or with false from Drop.
  // OnTimer applies FConnectTimeOut only while this callback is set.
  FOnConnected = std::move(Done);
  FConnectTimeOut = TimeOut;
  FState = TNetUDTState::utsSyn_Send;
  FStartTickCount = Now();
  SendConnectRequest();
}

void TNetUDTSocket::ConnectDone(bool Established) {
  // Taking the callback out makes a second call do nothing, so a later Drop cannot report failure
  // for a connection that was already reported as established.
  if (std::function<void(bool)> d = std::exchange(FOnConnected, nullptr)) {
    if (FEngineGone)
      d(Established);
    else
      FEngine.Post([d = std::move(d), Established] { d(Established); });
  }
}

// Blocks the calling thread until the handshake ends or TimeOut passes. Not for the worker, which
// has to process the reply. Running out of time does not cancel the attempt: the state stays
// utsSyn_Send, the timer goes on sending requests, and another call waits again.
bool TNetUDTSocket::Connect(int32_t TimeOut) {
  std::unique_lock g(FLock);
  if (FState == TNetUDTState::utsClosed && !FDestroyed && FActive) {
    FState = TNetUDTState::utsSyn_Send;
    SendConnectRequest();
  }
  FConnectEvent.wait_for(g, std::chrono::milliseconds(std::max(TimeOut, 0)),
                         [this] { return FState != TNetUDTState::utsSyn_Send || FDestroyed; });
  return FState == TNetUDTState::utsEstablished;
}

// Sends at most one datagram and returns the bytes taken, which may be fewer than len. 0 means no
// room in the windows, no established connection or nothing to send.
int32_t TNetUDTSocket::Send(const void* Buf, int32_t len) {
  std::lock_guard g(FLock);
  if (FState != TNetUDTState::utsEstablished || !FActive || len <= 0) return 0;
  const int64_t free = FSendPackets.FreeSize(FSnd_wnd, FSnd_cwnd);
  if (free <= 0) return 0;
  const int32_t n = static_cast<int32_t>(std::min<int64_t>({len, free, kUdtMaxPayload}));
  SendPacket(*MakeDataPacket(static_cast<const uint8_t*>(Buf), n));
  return n;
}

// Returns 0 both when time runs out and at the end of the stream; only the end sets FFinPassive.
// Bytes already buffered can still be read after the connection has left utsEstablished.
int32_t TNetUDTSocket::Recv(void* Buf, int32_t Len, int32_t Timeout) {
  std::unique_lock g(FLock);
  auto readable = [this] {
    return FRecvBuffer.DataSize() > 0 || FRecvBuffer.Finished() || FState != TNetUDTState::utsEstablished || FDestroyed;
  };
  if (!readable() && Timeout > 0) FReadEvent.wait_for(g, std::chrono::milliseconds(Timeout), readable);
  if (Len <= 0) return 0;
  const int32_t n = FRecvBuffer.Extract(static_cast<uint8_t*>(Buf), Len);
  if (n == 0 && FRecvBuffer.Finished()) FFinPassive = true;
  return n;
}

// Sends a raw datagram to the peer outside the stream: no sequence number, no acknowledgement, no
// resend. True means it was passed on, not that it arrived.
bool TNetUDTSocket::UdpSend(const void* Buf, int32_t len) {
  std::lock_guard g(FLock);
  if (!FActive || FDestroyed || FState != TNetUDTState::utsEstablished || len < 0 || len > 65536 - int32_t(kUdpHeadSize))
    return false;
  std::vector<uint8_t> d(kUdpHeadSize + static_cast<size_t>(len));
  FillUDPHead(d.data(), udtRawData);
  if (len > 0) std::memcpy(d.data() + kUdpHeadSize, Buf, static_cast<size_t>(len));
  Transmit(d.data(), d.size());
  return true;
}

// Starts the one pending send. Buf must stay valid until Done, since the bytes are copied only
// when the windows have room. A send started before the connection stands goes out from
// OnConnectReply.
bool TNetUDTSocket::WSAUDTSend(const void* Buf, int32_t len, TUDTCompletion Done) {
  std::lock_guard g(FLock);
  if (FSendCompletionHandle.Pending || !FActive || FDestroyed) return false;
  FSendCompletionHandle = {true, nullptr, static_cast<const uint8_t*>(Buf), len, std::move(Done)};
  if (len <= 0) {
    Complete(FSendCompletionHandle, 0);
    return true;
  }
  SendPending();
  return true;
}

bool TNetUDTSocket::WSAUDTRecv(void* Buf, int32_t len, TUDTCompletion Done) {
  std::lock_guard g(FLock);
  if (FReadCompletionHandle.Pending || !FActive || FDestroyed || FFinPassive) return false;
  FReadCompletionHandle = {true, static_cast<uint8_t*>(Buf), nullptr, len, std::move(Done)};
  // Data already buffered completes the read at once, though Done still comes through the engine's
  // queue.
  DeliverRead();
  return true;
}

bool TNetUDTSocket::WSAUDPRecv(void* Buf, int32_t len, TUDTCompletion Done) {
  std::lock_guard g(FLock);
  if (FUdpReadCompletionHandle.Pending || !FActive || FDestroyed) return false;
  FUdpReadCompletionHandle = {true, static_cast<uint8_t*>(Buf), nullptr, len, std::move(Done)};
  // Serves the read from the oldest kept datagram that fits. If none does, the operation stays
  // pending for OnRawData.
  while (!FUdpPackets.empty()) {
    std::vector<uint8_t> p = std::move(FUdpPackets.front());
    FUdpPackets.pop_front();
    if (static_cast<int32_t>(p.size()) > len) continue;  // does not fit: dropped
    std::memcpy(Buf, p.data(), p.size());
    Complete(FUdpReadCompletionHandle, static_cast<uint32_t>(p.size()));
    break;
  }
  return true;
}

// Closes for the application. The caller must hold a reference: in the states before a connection
// stands this goes straight to Drop, and S must outlive the lock taken here.
void TNetUDTSocket::CloseSocket(TNetUDTSocket* S) {
  if (!S) return;
  std::lock_guard g(S->FLock);
  if (!S->FActive || S->FDestroyed) return;
  S->FClosed = true;
  S->FCloseTime = S->Now();
  S->FActive = false;
  switch (S->FState) {
    case TNetUDTState::utsEstablished:
      if (S->FFinPassive) {
        // The peer ended first and the application has seen it, so no end mark is sent. The socket
        // stays for kCloseLimit and still acknowledges a repeated end from the peer.
        S->FState = TNetUDTState::utsFinPassive;
      } else {
        S->FState = TNetUDTState::utsFinVoluntary;
        // The end mark goes out at once, without asking the windows for room. It is numbered after
        // all data sent before, which the timer keeps resending until acknowledged.
        S->SendPacket(*S->MakeDataPacket(nullptr, 0));
      }
      S->FUdpPackets.clear();
      S->CompleteAll();
      S->FReadEvent.notify_all();
      break;
    case TNetUDTState::utsClosed:
    case TNetUDTState::utsSyn_Send:
    case TNetUDTState::utsSyn_Rcvd:
      S->Drop();
      break;
    default:
      break;
  }
}

// ---- dropping ----

void TNetUDTSocket::Drop() {
  if (FDestroyed) return;
  // Set first: from here on Transmit sends nothing and a second Drop returns at once.
  FDestroyed = true;
  FActive = false;
  CompleteAll();
  FUdpPackets.clear();
  FSendPackets.Clear();
  FReadEvent.notify_all();
  FConnectEvent.notify_all();
  FEngine.RemoveSocket(this);
  // Reports failure to a StartConnect still waiting; without one this does nothing.
  ConnectDone(false);
  if (std::exchange(FHoldsCreatorRef, false)) Release();  // never handed to an owner
  Release();                                              // its own (the caller's hold keeps the object alive until it returns)
}

void TNetUDTSocket::EngineGone() {
  // Dropping comes before FEngineGone is set, so the completions it causes still go through the
  // engine's queue. The caller needs a reference to use the object after DropNow.
  DropNow();
  std::lock_guard g(FLock);
  FEngineGone = true;
}

void TNetUDTSocket::PostCompletion(std::function<void()> Work) {
  {
    // The check and the Post share one lock, so EngineGone cannot come between them. Once the
    // engine is gone, Work runs on the calling thread, after the lock is released.
    std::lock_guard g(FLock);
    if (!FEngineGone) {
      FEngine.Post(std::move(Work));
      return;
    }
  }
  Work();
}

void TNetUDTSocket::DropNow() {
  // Drop may give up the last other reference. This one keeps the object until the lock guard has
  // let go of FLock.
  AddRef();
  {
    std::lock_guard g(FLock);
    Drop();
  }
  Release();
}

// ---- datagrams from the engine ----

bool TNetUDTSocket::AcceptRequest(const uint8_t* Datagram, size_t Len, uint16_t Port, uint32_t Address) {
  AddRef();
  bool accepted;
  {
    std::lock_guard g(FLock);
    OnDatagram(Datagram, Len, Port, Address);
    // A request meant for another engine leaves the state unchanged, so the caller can tell from
    // the result that this socket did not take it.
    accepted = FState == TNetUDTState::utsSyn_Rcvd;
  }
  Release();
  return accepted;
}

void TNetUDTSocket::OnDatagram(const uint8_t* Datagram, size_t Len, uint16_t Port, uint32_t Address) {
  AddRef();
  {
    std::lock_guard g(FLock);
    TNetUDPHead h;
    TNetUDTHead t;
    ReadUDPHead(Datagram, Len, h);
    if (UdtCmdHasUdtHead(h.cmd)) ReadUDTHead(Datagram, Len, t);
    if (!FDestroyed) {
      FLastActive = Now();
      // Bytes after both heads. For udtData, zero means the end of the stream.
      const int32_t payload = static_cast<int32_t>(Len) - static_cast<int32_t>(kUdtHeadsSize);
      switch (h.cmd) {
        case udtConnectRequest:
          OnConnectRequest(h, t, Port, Address);
          break;
        case udtConnectReply:
          OnConnectReply(h, t);
          break;
        case udtData:
          ++FStats.DataReceived;
          OnData(h, t, Datagram + kUdtHeadsSize, payload);
          break;
        case udtAck:
          OnAck(t, payload);
          break;
        case udtWindowUpdate:
          if (AcksActive()) OnWindowUpdate(t);
          break;
        case udtWindowProbe:
          if (FState != TNetUDTState::utsClosed) SendWindowUpdate();
          break;
        case udtRawData:
          OnRawData(Datagram + kUdpHeadSize, static_cast<int32_t>(Len - kUdpHeadSize));
          break;
        default:
          break;
      }
    }
  }
  Release();
}

void TNetUDTSocket::OnConnectRequest(const TNetUDPHead& H, const TNetUDTHead& T, uint16_t Port, uint32_t Address) {
  // A repeated request is accepted while in utsSyn_Rcvd, so a connector whose reply was lost gets
  // another.
  if (FState != TNetUDTState::utsClosed && FState != TNetUDTState::utsSyn_Rcvd) return;
  if (T.ACKSequence != FEngine.UDTEngineID()) return;
  if (H.tag == udtTagForwarded) {
    // The request came through a proxy, so the DS fields hold the requester's address and answers
    // go back by the same proxy.
    FUseProxy = true;
    FRemoteIP = H.DSAddress;
    FRemotePort = H.DSPort;
    FProxyIP = Address;
    FProxyPort = Port;
  } else {
    FUseProxy = false;
    FRemoteIP = Address;
    FRemotePort = Port;
  }
  // The request's Sequence is the last number the peer has used, so its first data byte will be
  // T.Sequence + 1.
  FLastConfirmedSequence = T.Sequence;
  FRecvBuffer.FLastByteSequence = T.Sequence;
  FRemoteHandle = H.SrcHandle;
  FSnd_wnd = T.Wnd;
  FState = TNetUDTState::utsSyn_Rcvd;
  SendConnectReply();
}

void TNetUDTSocket::OnConnectReply(const TNetUDPHead& H, const TNetUDTHead& T) {
  if (FState == TNetUDTState::utsEstablished) {
    // Our acknowledgement was lost: the acceptor repeats its reply.
    if (H.SrcHandle == FRemoteHandle) SendAck(T.Sequence, T.ACKSequence);
    return;
  }
  if (FState != TNetUDTState::utsSyn_Send) return;
  // The round trip on our own clock: the reply's Tick is the replier's.
  UpdateRTT(UDTElapsed(Now(), FLastSynSendTickCount));
  FSnd_wnd = T.Wnd;
  FLastConfirmedSequence = T.Sequence;
  FRecvBuffer.FLastByteSequence = T.Sequence;
  // Set before registering and acknowledging, because the handle is part of ConnectionKey and of
  // every head sent from now on.
  FRemoteHandle = H.SrcHandle;
  FState = TNetUDTState::utsEstablished;
  FEngine.AddEstablished(this);
  SendAck(T.Sequence, T.ACKSequence);
  FConnectEvent.notify_all();
  ConnectDone(true);
  SendPending();
}

void TNetUDTSocket::BecomeEstablished(bool Notify) {
  FState = TNetUDTState::utsEstablished;
  FEngine.AddEstablished(this);
  // The exchange lets the creator's reference be handed over once only, whichever of an
  // acknowledgement or first data completes the handshake.
  if (Notify && std::exchange(FHoldsCreatorRef, false)) FEngine.NotifyAccept(this);  // hands the creator's reference on
}

void TNetUDTSocket::OnAck(const TNetUDTHead& T, int32_t PayloadSize) {
  if (FState == TNetUDTState::utsSyn_Rcvd) {
    // Only an empty acknowledgement naming the FISN from our reply completes the handshake. Its
    // Tick is our own clock value, sent back by the connector.
    if (T.Sequence == FISN && PayloadSize == 0) {
      UpdateRTT(UDTElapsed(Now(), T.Tick));
      FSnd_wnd = T.Wnd;
      BecomeEstablished(true);
    }
    return;
  }
  if (!AcksActive()) return;
  bool applied = false;
  // 1. Selective: the datagram this acknowledgement names.
  if (TNetUDTSendingDataPacket* p = FSendPackets.Find(T.Sequence)) {
    // Marked, not removed: datagrams before it may still be missing. The mark stops resends and
    // shows FastResend where the gaps are.
    p->FConfirmed = true;
    applied = true;
  }
  // 2. Cumulative: it and everything before it are through.
  if (FSendPackets.RemoveThrough(T.ACKSequence)) {
    // Three or more duplicates had widened the window for a fast resend. The gap is closed now, so
    // it returns to Fssthresh before growing normally.
    if (FSameSendConfiremedCnt > 2) FSnd_cwnd = Fssthresh;
    FLastSendConfiremedSequence = T.ACKSequence;
    FSameSendConfiremedCnt = 0;
    GrowWindow();
    applied = true;
  }
  // 3. Duplicates (the advancing one counts as the first).
  if (T.ACKSequence == FLastSendConfiremedSequence) {
    // The advancing acknowledgement sets the count to 0 and then to 1 here, so two repeats of it
    // bring the count to 3.
    ++FSameSendConfiremedCnt;
    if (FSameSendConfiremedCnt == 3) {
      // The third one is taken as a loss: half the window, but at least two full datagrams,
      // becomes the threshold, and three datagrams are added on top. From 10230 this gives
      // Fssthresh 5115 and FSnd_cwnd 8184.
      Fssthresh = std::max(FSnd_cwnd / 2, 2046);
      FSnd_cwnd = Fssthresh + 3069;
      FastResend();
    } else if (FSameSendConfiremedCnt > 3) {
      FSnd_cwnd = std::min(FSnd_cwnd + 1023, kMaxCwnd);
    }
    applied = true;
  }
  // An acknowledgement that matched nothing is stale, so its window and tick are not used either.
  if (!applied) return;
  UpdateRTT(UDTElapsed(Now(), T.Tick));
  FSnd_wnd = T.Wnd;
  // Confirmed datagrams at the head give their room back before SendPending looks for some.
  FSendPackets.Compact();
  SendPending();
}

void TNetUDTSocket::FastResend() {
  auto& items = FSendPackets.Items();
  ptrdiff_t lastConfirmed = -1;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i]->FConfirmed) lastConfirmed = static_cast<ptrdiff_t>(i);
  // Unconfirmed datagrams before the last confirmed one are gaps, and up to two are resent. With
  // A, B, C, D, E held and B and D confirmed, A and C go out; E is left to the timer. With nothing
  // confirmed, only the first sent datagram is repeated.
  if (lastConfirmed >= 0) {
    int sent = 0;
    for (ptrdiff_t i = 0; i < lastConfirmed && sent < 2; ++i) {
      TNetUDTSendingDataPacket& p = *items[static_cast<size_t>(i)];
      if (p.FConfirmed || p.FTryCnt == 0) continue;
      PowerSend(p);
      ++sent;
    }
    return;
  }
  for (auto& p : items) {
    if (!p->FConfirmed && p->FTryCnt > 0) {
      PowerSend(*p);
      return;
    }
  }
}

// The acknowledgement carried by data only frees what it covers. It does not count as a duplicate
// and changes neither the window nor the round trip estimate.
void TNetUDTSocket::RefreshByDataAck(uint32_t ACKSequence) {
  if (AcksActive() && FSendPackets.RemoveThrough(ACKSequence)) SendPending();
}

void TNetUDTSocket::OnWindowUpdate(const TNetUDTHead& T) {
  FSendPackets.RemoveThrough(T.ACKSequence);
  // Can open a window that was zero; SendPending then lets a waiting send go on.
  FSnd_wnd = T.Wnd;
  FSendPackets.Compact();
  SendPending();
}

void TNetUDTSocket::OnData(const TNetUDPHead& H, const TNetUDTHead& T, const uint8_t* Data, int32_t Count) {
  if (FState == TNetUDTState::utsClosed || FState == TNetUDTState::utsSyn_Send) return;
  if (Count == 0) {
    OnFin(T);
    return;
  }
  const uint32_t last = FRecvBuffer.FLastByteSequence;
  // The last byte that may be taken: the one before a known end, else the edge of the free space.
  // With last at 1000 and an empty buffer that is 66525.
  const uint32_t highest =
      FRecvBuffer.FFinFlaged ? FRecvBuffer.FFinSequence - 1 : last + static_cast<uint32_t>(FRecvBuffer.FreeSize()) - 1;
  const uint32_t first = T.Sequence;
  const uint32_t end = T.Sequence + static_cast<uint32_t>(Count) - 1;
  // A datagram is taken whole or not at all. The answer repeats the last in-order datagram, so the
  // sender learns what has come through.
  if (UDTSequenceDistance(first, last + 1) < 0 || UDTSequenceDistance(end, highest) > 0) {
    if (UDTSequenceDistance(first, last + 1) < 0) ++FStats.Duplicates;
    SendAck(FLastConfirmedSequence, T.Tick);
    return;
  }
  // Data shows that the connector has our reply, so the handshake completes even if its
  // acknowledgement was lost.
  if (FState == TNetUDTState::utsSyn_Rcvd) {
    FIsAcceptSocket = true;
    BecomeEstablished(true);
  }
  RefreshByDataAck(T.ACKSequence);
  if (first == last + 1) {
    FRecvBuffer.Append(Data, Count);
    FRecvBuffer.FLastByteSequence = end;
    FLastConfirmedSequence = T.Sequence;
    std::vector<uint8_t> next;
    // Early data that now follows is moved over, one datagram after another. With last at 1000 and
    // 1101 to 1200 kept, the arrival of 1001 to 1100 raises last to 1100, then to 1200, and
    // FLastConfirmedSequence ends at 1101.
    while (FRecvBuffer.TakeEarly(FRecvBuffer.FLastByteSequence + 1, next)) {
      const uint32_t seq = FRecvBuffer.FLastByteSequence + 1;
      // Fits, because the range was checked on arrival and appending does not move the edge: last
      // grows by as much as the free space falls.
      FRecvBuffer.Append(next.data(), static_cast<int32_t>(next.size()));
      FRecvBuffer.FLastByteSequence = seq + static_cast<uint32_t>(next.size()) - 1;
      FLastConfirmedSequence = seq;
    }
    if (FRecvBuffer.EarlyCount()) FRecvBuffer.DropStaleEarly();
    // Comes before the acknowledgement, so bytes handed to a pending read already count as free in
    // the window it announces.
    DeliverRead();
  } else {
    if (!FRecvBuffer.KeepEarly(T.Sequence, Data, Count)) ++FStats.Duplicates;
  }
  // For early data FLastConfirmedSequence has not moved, so the sender sees a repeated ACKSequence
  // and counts it towards a fast resend.
  SendAck(T.Sequence, T.Tick);
}

void TNetUDTSocket::OnFin(const TNetUDTHead& T) {
  bool counts;
  if (FRecvBuffer.FFinFlaged) {
    // The first accepted end fixes its place; one with another number is ignored.
    counts = T.Sequence == FRecvBuffer.FFinSequence;
  } else {
    const uint32_t last = FRecvBuffer.FLastByteSequence;
    // The end may lie one number beyond the last byte that fits, as it takes no space: with last
    // at 1000 and an empty buffer, 1001 to 66526. It may also arrive ahead of data, and Finished
    // then waits for the gap to close.
    counts = UDTSequenceDistance(T.Sequence, last + 1) >= 0 &&
             UDTSequenceDistance(T.Sequence, last + static_cast<uint32_t>(FRecvBuffer.FreeSize())) <= 0;
    if (counts) {
      FRecvBuffer.FFinFlaged = true;
      FRecvBuffer.FFinSequence = T.Sequence;
    }
  }
  if (!counts) return;
  // The place of the end is kept but not acknowledged, so the peer sends it again.
  if (FState == TNetUDTState::utsSyn_Rcvd) return;  // no stream yet
  RefreshByDataAck(T.ACKSequence);
  // FLastConfirmedSequence does not move to the end's number. The sender frees its end mark by the
  // selective part of this acknowledgement and Compact.
  SendAck(T.Sequence, T.Tick);
  DeliverRead();
}

void TNetUDTSocket::OnRawData(const uint8_t* Data, int32_t Count) {
  if (Count <= 0 || !FActive || FState != TNetUDTState::utsEstablished) return;
  if (FUdpReadCompletionHandle.Pending) {
    // A datagram larger than the waiting buffer is dropped, and the read stays pending.
    if (Count <= FUdpReadCompletionHandle.len) {
      std::memcpy(FUdpReadCompletionHandle.Buf, Data, static_cast<size_t>(Count));
      Complete(FUdpReadCompletionHandle, static_cast<uint32_t>(Count));
    }
    return;
  }
  // With 16 kept, newer ones are dropped and the older ones stay.
  if (FUdpPackets.size() < kMaxKeptRaw) FUdpPackets.emplace_back(Data, Data + Count);
}

// ---- timer ----

void TNetUDTSocket::OnTimer() {
  // Each step may reach Drop, so the object is held until the lock is released.
  AddRef();
  {
    std::lock_guard g(FLock);
    const uint32_t now = Now();
    if (!FDestroyed) {
      switch (FState) {
        case TNetUDTState::utsClosed:
          break;
        case TNetUDTState::utsSyn_Send:
          // The time limit applies to StartConnect only, and only when positive; otherwise
          // requests go on every kSynInterval until an answer or a close.
          if (FOnConnected && FConnectTimeOut > 0 && UDTElapsed(now, FStartTickCount) >= static_cast<uint32_t>(FConnectTimeOut))
            Drop();
          else if (UDTElapsed(now, FLastSynSendTickCount) >= kSynInterval)
            SendConnectRequest();
          break;
        case TNetUDTState::utsSyn_Rcvd:
          // Counted from the creation of the socket, so repeated requests do not extend it.
          if (UDTElapsed(now, FStartTickCount) > kSynRcvdLimit)
            Drop();
          else if (UDTElapsed(now, FLastReplySendTickCount) >= kSynInterval)
            SendConnectReply();
          break;
        case TNetUDTState::utsEstablished:
          SendPackets();
          // With a window of zero nothing is sent that would bring an answer, so a lost window
          // update would stall the stream. The probe asks for another one.
          if (FSnd_wnd == 0 && UDTElapsed(now, FLastWndKeepAliveTickCount) >= kProbeInterval) SendWindowProbe();
          break;
        case TNetUDTState::utsFinVoluntary:
          // Gives up 15 s after the close, even if data or the end mark is still unacknowledged.
          if (UDTElapsed(now, FCloseTime) >= kCloseLimit) {
            Drop();
          } else {
            SendPackets();
            if (FSnd_wnd == 0 && UDTElapsed(now, FLastWndKeepAliveTickCount) >= kProbeInterval) SendWindowProbe();
          }
          break;
        case TNetUDTState::utsFinPassive:
          // Nothing is resent in this state; the socket only waits out the time in which the peer
          // may repeat its end.
          if (UDTElapsed(now, FCloseTime) >= kCloseLimit) Drop();
          break;
      }
    }
  }
  Release();
}

}  // namespace corlane
