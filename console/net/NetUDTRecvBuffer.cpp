/*
 * Holds one connection's received bytes in a ring, and data that came ahead of a gap in a map
 * keyed by its first sequence number. The caller checks the range, appends what is in order and
 * moves FLastByteSequence itself, then takes the early pieces that now follow.
 */
#include "console/net/NetUDTRecvBuffer.h"

#include <algorithm>
#include <cstring>

#include "console/net/UDTSequence.h"
#include "log/SysLog.h"

namespace corlane {

namespace {
// Early data beyond this is not kept: the window bounds honest peers far below it.
constexpr int64_t kEarlyLimit = 2 * TNetUDTRecvBuffer::kBufferSize;
}  // namespace

TNetUDTRecvBuffer::TNetUDTRecvBuffer() : FBuf(kBufferSize) {}

void TNetUDTRecvBuffer::Append(const uint8_t* Data, int32_t Count) {
  if (Count < 0 || Count > FreeSize()) RaiseError("TNetUDTRecvBuffer InValid Buffer Size");
  int32_t end = (FBegin + FDataSize) % kBufferSize;
  // The part up to the ring's end; the rest wraps to the front. With end at 65500, 100 bytes split
  // into 26 and 74.
  const int32_t first = std::min(Count, kBufferSize - end);
  std::memcpy(FBuf.data() + end, Data, first);
  std::memcpy(FBuf.data(), Data + first, Count - first);
  FDataSize += Count;
}

int32_t TNetUDTRecvBuffer::Extract(uint8_t* Out, int32_t Count) {
  if (Count < 0) RaiseError("TNetUDTRecvBuffer InValid Buffer Size");
  const int32_t n = std::min(Count, FDataSize);
  const int32_t first = std::min(n, kBufferSize - FBegin);
  std::memcpy(Out, FBuf.data() + FBegin, first);
  std::memcpy(Out + first, FBuf.data(), n - first);
  FBegin = (FBegin + n) % kBufferSize;
  FDataSize -= n;
  // An empty ring starts again at 0, so the next data goes in as one piece.
  if (FDataSize == 0) FBegin = 0;
  return n;
}

bool TNetUDTRecvBuffer::KeepEarly(uint32_t Sequence, const uint8_t* Data, int32_t Count) {
  if (FQueueedPackets.count(Sequence) || FEarlyBytes + Count > kEarlyLimit) return false;
  FQueueedPackets.emplace(Sequence, std::vector<uint8_t>(Data, Data + Count));
  FEarlyBytes += Count;
  return true;
}

bool TNetUDTRecvBuffer::TakeEarly(uint32_t Sequence, std::vector<uint8_t>& Out) {
  auto it = FQueueedPackets.find(Sequence);
  if (it == FQueueedPackets.end()) return false;
  Out = std::move(it->second);
  // Out holds the bytes now; it->second has been moved from.
  FEarlyBytes -= static_cast<int64_t>(Out.size());
  FQueueedPackets.erase(it);
  return true;
}

void TNetUDTRecvBuffer::DropStaleEarly() {
  for (auto it = FQueueedPackets.begin(); it != FQueueedPackets.end();) {
    // Tests the first byte's number only: TakeEarly is asked for FLastByteSequence + 1, so a piece
    // starting earlier could not be taken any more.
    if (UDTSequenceDistance(it->first, FLastByteSequence) <= 0) {
      FEarlyBytes -= static_cast<int64_t>(it->second.size());
      it = FQueueedPackets.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace corlane
