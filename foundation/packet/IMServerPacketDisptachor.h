#pragma once
// TIMServerPacketDisptachor: text command (case-sensitive) to handler.
#include <string>
#include <unordered_map>

#include "packet/IMPacket.h"

class TIMServerPacketDisptachor {
 public:
  /// Raises "TIMServerPacketDisptachor RegisterProcess Error Cmd:<Cmd>" for a command already
  /// registered. Start-up only, before packets are dispatched.
  void RegisterProcess(const std::string& Cmd, TOnIMPacket Pro);
  /// Runs the handler of packet's command and returns true; false for an unknown command.
  /// Any thread once filled.
  bool PacketDispatch(TSvrNetIoHandler* sender, TIMPacket* packet) const;
  bool IsRegistered(const std::string& Cmd) const { return FMap.count(Cmd) != 0; }
  size_t Count() const { return FMap.size(); }

 private:
  std::unordered_map<std::string, TOnIMPacket> FMap;
};
