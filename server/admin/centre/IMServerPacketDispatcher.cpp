/*
 * Maps the "cmd" text of a JSON request to its handler. Registration fills the map without a lock
 * and so must end before threads dispatch, which only reads it.
 */
#include "IMServerPacketDispatcher.h"

#include "log/SysLog.h"

void TIMServerPacketDispatcher::RegisterProcess(const std::string& cmd, TOnIMPacket Pro) {
  if (FMap.count(cmd)) RaiseError("TIMServerPacketDispatcher RegisterProcess Error Cmd:" + cmd);
  FMap.emplace(cmd, std::move(Pro));
}

std::string TIMServerPacketDispatcher::PacketDispatch(const TJson* O, const TManagerScope& Scope) const {
  std::string answer = JsonToAscii(TJson{{"result", ""}});
  if (!O || !O->is_object()) return answer;
  auto it = FMap.find(JsonText(*O, "cmd"));
  if (it == FMap.end()) return answer;
  return it->second(*O, Scope);
}
