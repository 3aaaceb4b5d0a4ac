#pragma once
// TNetUDTEngine: the UDT transport's one UDP socket on a port engine of its own with one
// worker: reception and dispatch of every datagram, the relaying step (a setting, off in the
// console), the registry of connections and the 500 ms timer. Every datagram, registry change
// and timer step runs on the worker, one after another.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "console/net/UDTSequence.h"
#include "net/NetConsts.h"

namespace corlane {

class TCompletionPortEngine;
class TMainThreadTransmitter;
class TNetTimer;
class TNetUDTSocket;

/// A new incoming connection: S carries one reference for the receiver.
using TOnUDTSocketAccept = std::function<void(void* sender, TNetUDTSocket* S, TNetSocketType stype, const std::string& Context)>;
/// A datagram that is not a protocol datagram (Data is a copy, freed after the call).
using TOnUdpData = std::function<void(void* sender, const uint8_t* Data, int32_t Count, const std::string& From, uint16_t port)>;

struct TNetUDTEngineSettings {
  bool AllowRelay = false;      // forward tag-1 datagrams (the console's engine: off)
  bool Loopback = false;        // bind 127.0.0.1 instead of all local addresses
  bool TimerEnabled = true;     // the periodic timer (tests step it by hand)
  int32_t TimerInterval = 500;  // ms
  int32_t ReadSize = 65535;     // bytes of one receive
  TUDTClock Clock;              // empty: steady milliseconds
};

/// Counters of the engine (tests and benchmarks).
struct TNetUDTEngineStats {
  uint64_t Received = 0;
  uint64_t Relayed = 0;
  uint64_t Dropped = 0;
  uint64_t Raw = 0;
  uint64_t ReadFailed = 0;
};

class TNetUDTEngine {
 public:
  /// Transmitter: the main thread's, for MainThreadNotify (may be nil). Any thread.
  explicit TNetUDTEngine(TMainThreadTransmitter* Transmitter, TNetUDTEngineSettings Settings = {});
  TNetUDTEngine(const TNetUDTEngine&) = delete;
  TNetUDTEngine& operator=(const TNetUDTEngine&) = delete;
  /// Destroy: closes the socket, drops every connection (pending operations complete with 0),
  /// joins the worker, then frees. Not from the worker.
  ~TNetUDTEngine();

  /// Binds Port (0: the system chooses); false when a socket is open or the bind fails. Any thread.
  bool Run(uint16_t Port);
  /// Closes the socket (no more receives). Any thread.
  void CloseRawSocket();
  /// One datagram to ip:Port (a dotted or resolvable host; a network-order address value).
  /// Any thread.
  bool SendRawData(const std::string& ip, uint16_t Port, const void* Buffer, int32_t Count);
  bool SendRawData(uint32_t ip, uint16_t Port, const void* Buffer, int32_t Count);

  uint32_t UDTEngineID() const { return FUDTEngineID; }
  uint16_t UdpPort() const { return FUdpPort.load(); }
  /// The wire clock. Any thread.
  uint32_t Now() const { return FClock(); }
  const TNetUDTEngineSettings& Settings() const { return FSettings; }
  TCompletionPortEngine& CompletionPortEngine() { return *FCompletionPortEngine; }

  // Events: set before Run.
  TOnUDTSocketAccept OnUDTSocketAccept;
  TOnUdpData OnUdpData;
  bool MainThreadNotify = false;

  // Registry (on the worker; from other threads they are posted).
  void AddSocket(TNetUDTSocket* S);
  /// Raises "FEstablishedConnections.ValueOf(hashStr)<>-1" for a key already present.
  void AddEstablished(TNetUDTSocket* S);
  void RemoveEstablished(TNetUDTSocket* S);
  /// Always posted.
  void RemoveSocket(TNetUDTSocket* S);
  /// Hands an established accepted connection (its creator's reference) to OnUDTSocketAccept,
  /// posted to the worker or the main thread (without a handler: closes it). Any thread.
  void NotifyAccept(TNetUDTSocket* S);

  /// Runs Work on the worker: at once when called there, else posted. Any thread.
  void RunOnWorker(std::function<void()> Work);
  /// Posts Work to the worker. Any thread.
  void Post(std::function<void()> Work);
  bool OnWorker() const;
  /// Waits until everything posted before has run. Not from the worker.
  void Sync();
  /// One timer step on the worker, waited for (tests). Not from the worker.
  void TimerStep();
  /// Connections in the list and established ones, read on the worker. Not from the worker.
  size_t SocketCount();
  size_t EstablishedCount();
  TNetUDTEngineStats Stats();

  /// Sends len bytes to ip:port (the socket layer's send). Any thread.
  void SendTo(uint32_t ip, uint16_t port, const uint8_t* Data, size_t len);

 private:
  struct TIo;
  void StartRead();
  void OnUdpRead();
  void HandleDatagram(size_t N, uint32_t FromIP, uint16_t FromPort);
  void DispatchDatagram(size_t N, uint32_t FromIP, uint16_t FromPort);
  void DeliverRaw(size_t N, uint32_t FromIP, uint16_t FromPort);
  void OnTimer();
  void Shutdown();
  void DeliverAccept(TNetUDTSocket* S);

  TNetUDTEngineSettings FSettings;
  TUDTClock FClock;
  TMainThreadTransmitter* FTransmitter;
  const uint32_t FUDTEngineID;
  std::unique_ptr<TCompletionPortEngine> FCompletionPortEngine;
  std::unique_ptr<TIo> FIo;
  std::vector<TNetUDTSocket*> FUdtSockets;
  std::unordered_map<std::string, TNetUDTSocket*> FEstablishedConnections;
  std::vector<uint8_t> FBuffer;
  int32_t FReadFailedCount = 0;
  std::atomic<int> FRawUdpSocket{-1};
  std::atomic<uint16_t> FUdpPort{0};
  std::unique_ptr<TNetTimer> FTimer;
  std::mutex FStatsLock;
  TNetUDTEngineStats FStats;
  bool FRelayRefusedLogged = false;
  std::mutex FRunLock;
};

}  // namespace corlane
