/*
 * Finds a packet's handler by its command; the table is filled first and only read while
 * dispatching.
 */
#include "packet/IMServerPacketDisptachor.h"

#include "log/SysLog.h"

void TIMServerPacketDisptachor::RegisterProcess(const std::string& Cmd, TOnIMPacket Pro) {
  if (FMap.count(Cmd)) RaiseError("TIMServerPacketDisptachor RegisterProcess Error Cmd:" + Cmd);
  FMap.emplace(Cmd, std::move(Pro));
}

bool TIMServerPacketDisptachor::PacketDispatch(TSvrNetIoHandler* sender, TIMPacket* packet) const {
  if (!packet) return false;
  auto it = FMap.find(packet->Cmd());
  if (it == FMap.end()) return false;
  // An empty handler still counts as known, so the result is true.
  if (it->second) it->second(sender, packet);
  return true;
}
