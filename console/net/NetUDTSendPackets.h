#pragma once
// The unacknowledged data datagrams of one UDT connection, in sending order. Not locked: its
// connection is.
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace corlane {

/// One outgoing data datagram: the whole datagram (32 bytes of heads + payload) and its send state.
struct TNetUDTSendingDataPacket {
  double FBaseRTO = 0;  // ms
  std::vector<uint8_t> FPacket;
  int32_t FDataSize = 0;  // payload, 0-991
  uint32_t FSequence = 0;
  bool FConfirmed = false;  // selectively acknowledged
  int32_t FTryCnt = 0;
  uint32_t FTickCount = 0;  // last send
  int32_t Size() const { return static_cast<int32_t>(FPacket.size()); }
};

class TNetUDTSendPackets {
 public:
  using TItem = std::unique_ptr<TNetUDTSendingDataPacket>;

  void Add(TItem P);
  bool Empty() const { return FPackets.empty(); }
  size_t Count() const { return FPackets.size(); }
  /// Payload bytes and datagram bytes (payload + 32 each) held.
  int64_t PayloadHeld() const { return FPayload; }
  int64_t BytesHeld() const { return FBytes; }
  /// min(SndWnd - payload held, Cwnd - datagram bytes held).
  int64_t FreeSize(int32_t SndWnd, int32_t Cwnd) const;
  /// The held datagram with this Sequence, or nil.
  TNetUDTSendingDataPacket* Find(uint32_t Sequence);
  /// Removes the datagram with this Sequence and every one before it; false when none has it.
  bool RemoveThrough(uint32_t Sequence);
  /// Removes confirmed datagrams at the head.
  void Compact();
  void Clear();
  std::deque<TItem>& Items() { return FPackets; }

 private:
  void Pop();
  std::deque<TItem> FPackets;
  int64_t FPayload = 0;
  int64_t FBytes = 0;
};

}  // namespace corlane
