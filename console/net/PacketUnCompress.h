#pragma once
// Inflating a received "ZIP" packet off the main thread: the result goes to a task box.
#include <cstdint>
#include <string>

#include "console/net/IMPacket.h"
#include "console/net/NetMessage.h"

namespace corlane {

class TCompletionPortEngine;
class TNetMessageEngine;

/// Message 0 to the task box: the packet (one reference held), inflated when Ok.
class TPacketUnCompressMessage : public TNetMessage {
 public:
  TPacketUnCompressMessage(TIMPacket* APacket, bool AOk) : FIMPacket(APacket), FOk(AOk) {}
  TIMPacket* Packet() const { return FIMPacket; }
  bool Ok() const { return FOk; }

 protected:
  ~TPacketUnCompressMessage() override { TIMPacket::Free(FIMPacket); }

 private:
  TIMPacket* FIMPacket;
  bool FOk;
};

/// Adopts the caller's reference of Packet and inflates its content on a worker, to at most
/// MaxSize bytes: on success the content is replaced and "Content-Encoding" emptied; a broken
/// stream, one past MaxSize or a failed allocation is reported with Ok false. Any thread.
void StartPacketUnCompress(TCompletionPortEngine& Engine, TNetMessageEngine& Messages, TIMPacket* Packet,
                           const std::string& TaskID, int64_t MaxSize);

}  // namespace corlane
