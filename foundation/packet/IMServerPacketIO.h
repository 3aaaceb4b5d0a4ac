#pragma once
// TIMServerPacketIO: a connection that reads and writes text packets. The owner asks for
// each packet (ReadPacketCmdAndHeads); the connection never reads on its own.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/SvrNetIoHandler.h"
#include "packet/IMPacket.h"
#include "packet/IMPacketParser.h"
#include "packet/ReceivePump.h"

enum class TIMServerPacketReadState { rsNone, rsCommandLn, rsHead, rsHeadsValiding, rsContent };

using TOnIMPacketOnHeadsCheck = std::function<void(TIMPacket* packet)>;

class TIMServerPacketIO : public TSvrNetIoHandler {
 public:
  /// A connection with 524288-byte limits, state rsNone. Any thread.
  TIMServerPacketIO(TSvrCompletionPortEngine& AEventEngine, int ASocket, const std::string& Context);

  // Hooks: set them before the first read; they run on the engine's worker.
  TOnIMPacketCommandCheck OnIMPacketCommandCheck;
  /// Decides alone: calls ReadPacketContent (now or later) or closes the connection.
  TOnIMPacketOnHeadsCheck OnIMPacketOnHeadsCheck;
  /// A whole packet; the connection releases its reference when the handler returns.
  TOnIMPacket OnIMPacket;

  /// Starts reading the next packet; raises while one is being read. Any thread.
  void ReadPacketCmdAndHeads();
  /// Goes on with the content after the heads check; raises outside rsHeadsValiding. Any thread.
  void ReadPacketContent();
  /// From the heads hook, before ReadPacketContent: the reading packet's content goes to Sink
  /// as it arrives, unbounded by DefaultMaxContentLength (the hook bounded it) and by the
  /// packet deadline, and not inflated; the packet then reaches OnIMPacket without content.
  /// Worker only.
  void SetContentSink(TContentSink Sink) {
    FParser.SetContentSink(std::move(Sink));
    FPacketBegunMs.store(0);
  }
  /// Releases the packet being read, if any. Worker only.
  void FreeReadingPacket();
  /// Queues the packet's bytes (the caller keeps its reference). Any thread.
  bool WritePacket(TIMPacket* Pkt);

  TIMServerPacketReadState ReadState() const { return FPacketReadState.load(); }
  /// The packet being read (nil when none). Worker only.
  TIMPacket* ReadingPacket() const { return FParser.Packet(); }
  int32_t DefaultMaxHeadLength() const { return FDefaultMaxHeadLength.load(); }
  /// Any thread; takes effect from the next packet.
  void SetDefaultMaxHeadLength(int32_t v) { FDefaultMaxHeadLength.store(v); }
  int32_t DefaultMaxContentLength() const { return FDefaultMaxContentLength.load(); }
  /// Bounds the content and its inflated size, also when a heads hook is set. Any thread;
  /// takes effect from the next packet's heads.
  void SetDefaultMaxContentLength(int32_t v) { FDefaultMaxContentLength.store(v); }
  /// False: "ZIP" content reaches OnIMPacket as it came, for the owner to inflate off the
  /// worker (CompressCheckWhenRead). Set before the first read.
  void SetInflateOnRead(bool v) { FParser.Inflate = v; }

 protected:
  ~TIMServerPacketIO() override;
  bool CanWriteNow() override { return true; }

 private:
  // Idle reads use the small buffer; the large one lives only while heads or content
  // longer than the small one are being read, and goes once its bytes are consumed.
  static constexpr int32_t kSmallRecvSize = 1024;
  static constexpr int32_t kLargeRecvSize = 64 * 1024;
  // Content streamed to a sink (a file) is read in larger pieces: fewer reads and writes.
  static constexpr int32_t kStreamRecvSize = 256 * 1024;
  void RunOnWorker(void (TIMServerPacketIO::*step)());
  void Pump();
  void PumpOnce();
  void Fail();
  void OnBytes(void* Buffer, int32_t count);
  /// Sizes the (fully consumed) receive buffer for the next read and issues it.
  void IssueRecv();

  std::atomic<TIMServerPacketReadState> FPacketReadState{TIMServerPacketReadState::rsNone};
  std::atomic<int32_t> FDefaultMaxHeadLength{kDefaultMaxHeadLength};
  std::atomic<int32_t> FDefaultMaxContentLength{kDefaultMaxContentLength};
  // Worker only.
  TIMPacketParser FParser;
  TReceivePump FPump;
};
