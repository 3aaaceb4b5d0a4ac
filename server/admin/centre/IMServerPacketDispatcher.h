#pragma once
// TIMServerPacketDispatcher: the JSON sub-commands behind "DisposePubFun".
#include <functional>
#include <string>
#include <unordered_map>

#include "base/SuperObjectEx.h"
#include "data/AdminEnv.h"

class TIMServerPacketDispatcher {
 public:
  /// A sub-command: the request object and the caller's company scope in, JSON text out.
  using TOnIMPacket = std::function<std::string(const TJson& O, const TManagerScope& Scope)>;

  /// Raises "TIMServerPacketDispatcher RegisterProcess Error Cmd:<cmd>" when cmd is present.
  /// Start-up only.
  void RegisterProcess(const std::string& cmd, TOnIMPacket Pro);
  /// {"result":""} for a missing object or an unknown "cmd"; else the handler's text. Any thread.
  std::string PacketDispatch(const TJson* O, const TManagerScope& Scope) const;
  bool IsRegistered(const std::string& cmd) const { return FMap.count(cmd) != 0; }

 private:
  std::unordered_map<std::string, TOnIMPacket> FMap;
};
