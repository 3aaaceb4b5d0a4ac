#pragma once
// TNetUDTSocket: one connection of the UDT transport: handshake, byte-numbered data datagrams
// kept until acknowledged, resends on time-out and after duplicate acknowledgements, the
// peer's window and a congestion window, in-order reassembly, end of stream, and raw
// datagrams beside the stream. Blocking calls (Connect, Send, Recv) and overlapped ones whose
// completions are posted to the engine's worker. Every entry takes the connection's lock;
// datagrams and timer steps arrive on the engine's worker.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "console/net/NetUDTRecvBuffer.h"
#include "console/net/NetUDTSendPackets.h"

struct TNetUDPHead;
struct TNetUDTHead;

namespace corlane {

class TNetUDTEngine;

enum class TNetUDTState { utsClosed, utsSyn_Send, utsSyn_Rcvd, utsEstablished, utsFinVoluntary, utsFinPassive };

/// The completion of an overlapped operation: the byte count (0: closed or failed). Runs on
/// the engine's worker.
using TUDTCompletion = std::function<void(uint32_t Transferred)>;

/// Counters of one connection (for tests and benchmarks).
struct TNetUDTStats {
  uint64_t DataSent = 0;      // data datagrams sent, resends included
  uint64_t TimerResends = 0;  // datagrams resent by the timer
  uint64_t FastResends = 0;   // datagrams resent after duplicate acknowledgements
  uint64_t DataReceived = 0;  // data datagrams received (accepted or not)
  uint64_t Duplicates = 0;    // data datagrams whose bytes were here already
  uint64_t Probes = 0;        // window probes sent
  double LongestRTT = 0;      // ms, the longest round trip measured
};

/// The least time a datagram waits for its acknowledgement before the timer resends it (ms),
/// once the connection has an estimate.
inline constexpr double kUDTMinRTO = 200;

class TNetUDTSocket {
 public:
  /// An accepting connection for Engine (made by the engine for a connect request). Holds the
  /// creator's reference, its own, and the engine's. Engine's worker.
  static TNetUDTSocket* Create(TNetUDTEngine& Engine);
  /// A connecting one to RemoteIP:RemotePort (network-order address value, host-order port),
  /// through the relay ProxyIP:ProxyPort when UserProxy. The caller owns one reference. Any thread.
  static TNetUDTSocket* Create(TNetUDTEngine& Engine, uint32_t RemoteEngineID, uint32_t RemoteIP, uint16_t RemotePort,
                               bool UserProxy, uint32_t ProxyIP, uint16_t ProxyPort);
  TNetUDTSocket(const TNetUDTSocket&) = delete;
  TNetUDTSocket& operator=(const TNetUDTSocket&) = delete;

  /// Atomic. Any thread.
  int AddRef();
  /// Destroys the object at 0; below 0 aborts. Any thread.
  int Release();

  /// Sends the connect request and waits up to TimeOut ms for the reply; true when
  /// established. Not on the engine's worker.
  bool Connect(int32_t TimeOut);
  /// Starts connecting without waiting (the timer resends). With Done: it runs once on the
  /// engine's worker, true when established, false when not within TimeOut ms or dropped.
  /// Any thread.
  void StartConnect(std::function<void(bool Established)> Done = nullptr, int32_t TimeOut = 0);
  /// Bytes taken: 0 while the send window is full or the connection is not established;
  /// else one datagram of min(len, free window, 991) bytes. Any thread.
  int32_t Send(const void* Buf, int32_t len);
  /// Bytes read: min(Len, buffered); 0 when the stream is finished or the connection is not
  /// established; otherwise waits up to Timeout ms (> 0) and reads once more. Not on the worker.
  int32_t Recv(void* Buf, int32_t Len, int32_t Timeout);
  /// One raw datagram (type 7) beside the stream. Any thread.
  bool UdpSend(const void* Buf, int32_t len);

  /// Overlapped stream send, stream read and raw read: false when one of that kind is pending
  /// or the connection is closed (reads also after the end of stream was delivered). Done runs
  /// once on the engine's worker. Any thread.
  bool WSAUDTSend(const void* Buf, int32_t len, TUDTCompletion Done);
  bool WSAUDTRecv(void* Buf, int32_t len, TUDTCompletion Done);
  bool WSAUDPRecv(void* Buf, int32_t len, TUDTCompletion Done);

  /// Closes for the application (end of stream once established); nil is accepted. Any thread.
  static void CloseSocket(TNetUDTSocket* S);
  bool Established();
  TNetUDTState State();

  // Called by the engine on its worker.
  void OnDatagram(const uint8_t* Datagram, size_t Len, uint16_t Port, uint32_t Address);
  void OnTimer();
  /// A connect request for a new accepting connection: false when refused (wrong engine id).
  bool AcceptRequest(const uint8_t* Datagram, size_t Len, uint16_t Port, uint32_t Address);
  /// Drops the connection now; pending operations complete with 0.
  void DropNow();
  /// The engine is going: dropped now, and nothing is posted to it any more.
  void EngineGone();
  /// Runs Work on the engine's worker (posted), or here once the engine is gone. Any thread.
  void PostCompletion(std::function<void()> Work);
  /// Whether a datagram from Address:Port with Tag (DSAddress:DSPort as given) is this connection's.
  bool MatchesAddress(uint8_t Tag, uint32_t Address, uint16_t Port, uint32_t DSAddress, uint16_t DSPort);
  std::string ConnectionKey();

  uint32_t Handle() const { return FHandle; }
  uint32_t RemoteHandle();
  uint32_t RemoteIP();
  uint16_t RemotePort();
  bool Destroyed();
  bool IsAcceptSocket();
  /// Smoothed RTT, variation and RTO in ms (0: none yet).
  double RTTS();
  double RTO();
  int32_t Cwnd();
  int32_t Ssthresh();
  int32_t SndWnd();
  int32_t RecvWindow();
  size_t HeldCount();
  uint32_t ISN();
  TNetUDTStats Stats();
  int32_t DebugTag = 0;

  /// Connection objects alive in the process (for leak checks). Any thread.
  static int64_t LiveCount();

 private:
  struct TPending {
    bool Pending = false;
    uint8_t* Buf = nullptr;
    const uint8_t* SendBuf = nullptr;
    int32_t len = 0;
    TUDTCompletion Done;
  };

  explicit TNetUDTSocket(TNetUDTEngine& Engine);
  ~TNetUDTSocket();
  void AfterConstruction();

  uint32_t Now() const;
  void FillUDPHead(uint8_t* Out, uint8_t Cmd);
  void Transmit(const uint8_t* Data, size_t Len);
  void SendControl(uint8_t Cmd, uint32_t ACKSequence, uint32_t Sequence, uint32_t Tick, uint16_t Wnd);
  void SendConnectRequest();
  void SendConnectReply();
  void SendAck(uint32_t S, uint32_t T);
  void SendWindowUpdate();
  void SendWindowProbe();
  void Complete(TPending& P, uint32_t Transferred);
  void CompleteAll();

  void OnConnectRequest(const TNetUDPHead& H, const TNetUDTHead& T, uint16_t Port, uint32_t Address);
  void OnConnectReply(const TNetUDPHead& H, const TNetUDTHead& T);
  void OnData(const TNetUDPHead& H, const TNetUDTHead& T, const uint8_t* Data, int32_t Count);
  void OnFin(const TNetUDTHead& T);
  void OnAck(const TNetUDTHead& T, int32_t PayloadSize);
  void OnWindowUpdate(const TNetUDTHead& T);
  void OnRawData(const uint8_t* Data, int32_t Count);
  void BecomeEstablished(bool Notify);

  TNetUDTSendingDataPacket* MakeDataPacket(const uint8_t* Data, int32_t Count);
  void SendPacket(TNetUDTSendingDataPacket& P);
  void PowerSend(TNetUDTSendingDataPacket& P);
  void SendPackets();
  void SendPending();
  void RefreshByDataAck(uint32_t ACKSequence);
  void FastResend();
  void GrowWindow();
  void UpdateRTT(double Sample);
  void DeliverRead();
  void Drop();
  void ConnectDone(bool Established);
  bool AcksActive() const;

  std::atomic<int32_t> FRefCount{0};
  TPending FReadCompletionHandle;
  TPending FSendCompletionHandle;
  TPending FUdpReadCompletionHandle;
  TNetUDTEngine& FEngine;
  const uint32_t FHandle;
  uint32_t FRemoteHandle = 0;
  uint32_t FRemoteIP = 0;
  uint16_t FRemotePort = 0;
  uint32_t FProxyIP = 0;
  uint16_t FProxyPort = 0;
  bool FUseProxy = false;
  uint32_t FRemoteEngineID = 0;
  TNetUDTRecvBuffer FRecvBuffer;
  TNetUDTSendPackets FSendPackets;
  uint32_t FStartTickCount = 0;
  uint32_t FLastActive = 0;
  TNetUDTState FState = TNetUDTState::utsClosed;
  int32_t Fssthresh = 65536;
  int32_t FSnd_cwnd = 1023;
  int32_t FSnd_wnd = 0;
  double FRTTS = 0;
  double FRTTD = 0;
  double FRTO = 0;
  uint32_t FLastConfirmedSequence = 0;
  uint32_t FLastSendConfiremedSequence = 0;
  int32_t FSameSendConfiremedCnt = 0;
  uint32_t FISN = 0;
  uint32_t FLastSynSendTickCount = 0;
  uint32_t FLastReplySendTickCount = 0;
  uint32_t FLastWndKeepAliveTickCount = 0;
  bool FFinPassive = false;
  bool FActive = true;
  bool FDestroyed = false;
  uint32_t FCloseTime = 0;
  std::deque<std::vector<uint8_t>> FUdpPackets;
  std::recursive_mutex FLock;
  std::condition_variable_any FReadEvent;
  std::condition_variable_any FConnectEvent;
  bool FClosed = false;
  bool FIsAcceptSocket = false;
  bool FEngineGone = false;
  std::function<void(bool)> FOnConnected;
  int32_t FConnectTimeOut = 0;
  bool FHoldsCreatorRef = false;  // an accepting connection not yet handed to its owner
  TNetUDTStats FStats;
};

}  // namespace corlane
