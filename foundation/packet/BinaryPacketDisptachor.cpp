/*
 * Routes a packet to the handler registered last for its command; a null packet or missing handler
 * gives false.
 */
#include "packet/BinaryPacketDisptachor.h"

void TBinaryPacketDisptachor::RegisterProcess(int32_t Cmd, TOnIMBinaryPacket Pro) { FMap[Cmd] = std::move(Pro); }

bool TBinaryPacketDisptachor::PacketDispatch(TSvrNetIoHandler* sender, TIMBinaryPacket* Packet) const {
  if (!Packet) return false;
  auto it = FMap.find(Packet->Cmd());
  if (it == FMap.end() || !it->second) return false;
  it->second(sender, Packet);
  return true;
}
