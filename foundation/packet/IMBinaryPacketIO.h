#pragma once
// TIMBinaryPacketIO: a connection that reads and writes binary frames. Untrusted peers may
// send only small head-only frames; trusted peers any frame up to MaxTrustedFrameSize.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "net/SvrNetIoHandler.h"
#include "packet/BinaryFrameParser.h"
#include "packet/IMBinaryPacket.h"
#include "packet/ReceivePump.h"

enum class TIMBinaryPacketReadState { rsNone, rsCommand, rsHead, rsContent };

class TIMBinaryPacketIO : public TSvrNetIoHandler {
 public:
  /// An untrusted connection, state rsNone. ZeroBuffer is not used. Any thread.
  TIMBinaryPacketIO(TSvrCompletionPortEngine& AEventEngine, int ASocket, bool ZeroBuffer, const std::string& Context);

  /// A whole frame; the connection releases its reference when the handler returns. Worker.
  TOnIMBinaryPacket OnIMBinaryPacket;

  /// Starts reading the next frame; raises while one is being read. Any thread.
  void ReadPacket();
  /// Queues the frame's bytes (the caller keeps its reference). Any thread.
  bool WritePacket(TIMBinaryPacket* Packet);

  bool Trusty() const { return FTrusty.load(); }
  /// Set once the peer passed the login handshake. Any thread; applies from the next frame.
  void SetTrusty(bool v) { FTrusty.store(v); }
  int64_t MaxTrustedFrameSize() const { return FMaxTrustedFrame.load(); }
  /// Cap of a whole frame from a trusted peer (64 MiB by default). Any thread.
  void SetMaxTrustedFrameSize(int64_t v) { FMaxTrustedFrame.store(v); }
  TIMBinaryPacketReadState ReadState() const { return FPacketReadState.load(); }

 protected:
  ~TIMBinaryPacketIO() override;

 private:
  // Idle reads use the small buffer; the large one lives only while a frame's head or
  // content is being read, and goes once its bytes are consumed.
  static constexpr int32_t kSmallRecvSize = 4 * 1024;
  static constexpr int32_t kLargeRecvSize = 64 * 1024;
  void Pump();
  void PumpOnce();
  void Fail();
  void OnBytes(int32_t count);
  /// Sizes the (fully consumed) receive buffer for the next read and issues it.
  void IssueRecv();

  std::atomic<bool> FTrusty{false};
  std::atomic<int64_t> FMaxTrustedFrame{kDefaultMaxTrustedFrameSize};
  std::atomic<TIMBinaryPacketReadState> FPacketReadState{TIMBinaryPacketReadState::rsNone};
  // Worker only.
  TBinaryFrameParser FParser;
  TReceivePump FPump;
};
