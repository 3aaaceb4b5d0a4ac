#pragma once
// TNetUDTRecvBuffer: the in-order receive buffer of one UDT connection (65526 bytes), the data
// that arrived early, and the peer's end of stream once seen. Not locked: its connection is.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace corlane {

class TNetUDTRecvBuffer {
 public:
  static constexpr int32_t kBufferSize = 0xFFF6;

  TNetUDTRecvBuffer();

  int32_t FreeSize() const { return kBufferSize - FDataSize; }
  int32_t DataSize() const { return FDataSize; }
  /// Appends in-order bytes; raises "TNetUDTRecvBuffer InValid Buffer Size" past the end.
  void Append(const uint8_t* Data, int32_t Count);
  /// Takes up to Count bytes from the front.
  int32_t Extract(uint8_t* Out, int32_t Count);

  /// Keeps data that arrived early (one copy per Sequence; bounded in bytes). False when not kept.
  bool KeepEarly(uint32_t Sequence, const uint8_t* Data, int32_t Count);
  /// Takes the early datagram that starts at Sequence, if any.
  bool TakeEarly(uint32_t Sequence, std::vector<uint8_t>& Out);
  /// Forgets early data that now lies wholly at or before FLastByteSequence.
  void DropStaleEarly();
  size_t EarlyCount() const { return FQueueedPackets.size(); }

  /// The end is known and every byte before it arrived.
  bool Finished() const { return FFinFlaged && FLastByteSequence + 1 == FFinSequence; }

  uint32_t FLastByteSequence = 0;
  uint32_t FFinSequence = 0;
  bool FFinFlaged = false;

 private:
  std::vector<uint8_t> FBuf;
  int32_t FDataSize = 0;
  int32_t FBegin = 0;  // start of the data in FBuf (a ring)
  std::unordered_map<uint32_t, std::vector<uint8_t>> FQueueedPackets;
  int64_t FEarlyBytes = 0;
};

}  // namespace corlane
