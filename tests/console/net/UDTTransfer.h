#pragma once
// udt_transfer: one stream over UDT through TNetIOHandler, from the runtime's UDT engine to a
// second engine, direct or through a relay (the test relay, or one given by its port); hashes
// what went and what came. The two ends also run apart, one per process.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "UDTTestRelay.h"

namespace corlane {

class TNetWorkEngine;

struct TUDTTransferOptions {
  int64_t Bytes = 1 << 20;
  bool ThroughRelay = false;
  uint16_t RelayPort = 0;  // a relay on 127.0.0.1 (the relay service, say); 0: a test relay with Faults
  TUDTRelayFaults Faults;
  int TimeoutMs = 120000;
  /// How long the sender waits for its connection's drop after its close: less than the 15 s
  /// a closing connection waits for its last acknowledgement, so a drop within it followed the
  /// acknowledgement of the end.
  int DropWaitMs = 10000;
};

struct TUDTTransferResult {
  bool Completed = false;         // every byte arrived and the end was seen
  std::string SentSha256;         // hex
  std::string ReceivedSha256;     // hex
  int64_t Received = 0;           // bytes
  bool EndAfterLastByte = false;  // the end came only after the last byte
  double Seconds = 0;             // connect to last byte
  double FirstByteMs = 0;         // connect to first byte
  double CloseToDropMs = -1;      // the sender's close to its connection's drop; -1: none within DropWaitMs
  bool SenderClosed = false;      // the sender's connection ended
  uint64_t DataSent = 0;          // data datagrams, resends included
  uint64_t TimerResends = 0;
  uint64_t FastResends = 0;
  uint64_t SpuriousResends = 0;  // datagrams that arrived twice, relay duplicates aside
  double RTO = 0;
  double LongestRTT = 0;                               // ms, the sender's longest round trip
  std::chrono::steady_clock::time_point Connecting{};  // when the sender began to connect
};

/// The receiving end: an engine of its own on 127.0.0.1 that takes one connection and hashes
/// its stream until the end.
class TUDTTransferReceiver {
 public:
  explicit TUDTTransferReceiver(TNetWorkEngine& Net);
  ~TUDTTransferReceiver();
  TUDTTransferReceiver(const TUDTTransferReceiver&) = delete;
  TUDTTransferReceiver& operator=(const TUDTTransferReceiver&) = delete;

  bool Run();
  uint32_t EngineID() const;
  uint16_t Port() const;
  /// Waits until the stream ended (or TimeoutMs passed); whether it ended.
  bool WaitEnd(int TimeoutMs);
  /// Fills the receiver's fields of R (Expected: the bytes that were sent; Start: the connect;
  /// RelayDuplicates: the datagrams a test relay sent twice on purpose).
  void Collect(TUDTTransferResult& R, int64_t Expected, std::chrono::steady_clock::time_point Start,
               uint64_t RelayDuplicates) const;

 private:
  struct TState;
  TNetWorkEngine& FNet;
  std::shared_ptr<TState> FState;
  std::unique_ptr<class TNetUDTEngine> FEngine;
};

/// The bytes udt_transfer sends (the same in every process) and their hash.
std::string UDTTransferSha256(int64_t Bytes);

/// The sending end: connects from Net's UDT engine to EngineID on 127.0.0.1:Port (through the
/// relay on RelayPort when not 0), writes Options.Bytes, closes and waits for the drop; fills
/// the sender's fields (SentSha256, CloseToDropMs, SenderClosed, resends, RTO).
TUDTTransferResult SendUDTStream(TNetWorkEngine& Net, uint32_t EngineID, uint16_t Port, uint16_t RelayPort,
                                 const TUDTTransferOptions& Options);

/// Whether Resends timer resends agree with a path that lost nothing: the timer resends only
/// a datagram whose acknowledgement took the least resend time-out or longer, and on such a
/// path that acknowledgement still arrives and is measured, so a resend shows a round trip that
/// long.
bool TimerResendsFollowLateAcks(uint64_t Resends, double LongestRTT);

/// Both ends in this process. Net's UDT engine must be running.
TUDTTransferResult RunUDTTransfer(TNetWorkEngine& Net, const TUDTTransferOptions& Options);

}  // namespace corlane
