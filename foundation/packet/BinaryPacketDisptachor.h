#pragma once
// TBinaryPacketDisptachor: binary command number to handler.
#include <cstdint>
#include <unordered_map>

#include "packet/IMBinaryPacket.h"

class TBinaryPacketDisptachor {
 public:
  /// Adds a handler for Cmd; a later registration of the same number wins. Start-up only.
  void RegisterProcess(int32_t Cmd, TOnIMBinaryPacket Pro);
  /// Runs the handler of Packet's command; an unknown command is ignored (returns false).
  /// Any thread once filled.
  bool PacketDispatch(TSvrNetIoHandler* sender, TIMBinaryPacket* Packet) const;

 private:
  std::unordered_map<int32_t, TOnIMBinaryPacket> FMap;
};
