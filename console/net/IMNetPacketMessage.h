#pragma once
// TIMNetPacketMessage: message 0 carrying a console packet (or nil); holds one reference of it.
#include "console/net/IMPacket.h"
#include "console/net/NetMessage.h"

namespace corlane {

class TIMNetPacketMessage : public TNetMessage {
 public:
  /// Takes a new reference of APacket (nil allowed).
  explicit TIMNetPacketMessage(TIMPacket* APacket) : Packet(APacket) { TIMPacket::AddRef(APacket); }
  TIMPacket* const Packet;

 protected:
  ~TIMNetPacketMessage() override { TIMPacket::Free(Packet); }
};

}  // namespace corlane
