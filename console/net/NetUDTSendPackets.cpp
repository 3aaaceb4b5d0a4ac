/*
 * Queues sent datagrams until they are acknowledged, with running sums of payload and datagram
 * bytes that Add, Pop and Clear keep in step with the queue.
 */
#include "console/net/NetUDTSendPackets.h"

#include <algorithm>

namespace corlane {

void TNetUDTSendPackets::Add(TItem P) {
  FPayload += P->FDataSize;
  FBytes += P->Size();
  FPackets.push_back(std::move(P));
}

int64_t TNetUDTSendPackets::FreeSize(int32_t SndWnd, int32_t Cwnd) const {
  // Falls below zero when a window shrinks under what is held. With Cwnd 1023, one full datagram
  // (991 + 32) leaves 0.
  return std::min<int64_t>(SndWnd - FPayload, Cwnd - FBytes);
}

TNetUDTSendingDataPacket* TNetUDTSendPackets::Find(uint32_t Sequence) {
  for (auto& p : FPackets)
    if (p->FSequence == Sequence) return p.get();
  return nullptr;
}

bool TNetUDTSendPackets::RemoveThrough(uint32_t Sequence) {
  auto it = std::find_if(FPackets.begin(), FPackets.end(), [&](const TItem& p) { return p->FSequence == Sequence; });
  // An older acknowledgement matches no held datagram and removes nothing.
  if (it == FPackets.end()) return false;
  const size_t n = static_cast<size_t>(it - FPackets.begin()) + 1;
  for (size_t i = 0; i < n; ++i) Pop();
  return true;
}

void TNetUDTSendPackets::Compact() {
  while (!FPackets.empty() && FPackets.front()->FConfirmed) Pop();
}

void TNetUDTSendPackets::Clear() {
  FPackets.clear();
  FPayload = 0;
  FBytes = 0;
}

void TNetUDTSendPackets::Pop() {
  // The sums are lowered first, because pop_front destroys the datagram.
  FPayload -= FPackets.front()->FDataSize;
  FBytes -= FPackets.front()->Size();
  FPackets.pop_front();
}

}  // namespace corlane
