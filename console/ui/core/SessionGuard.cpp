/*
 * Recognises the token refusal in an answer's heads and emits SessionLost for the first one only.
 */
#include "console/ui/core/SessionGuard.h"

#include "console/net/IMPacket.h"

namespace corlane {

bool TSessionGuard::IsTokenRefusal(const TIMPacket* Packet) {
  if (!Packet || !Packet->HeadObj()) return false;
  const TJson& h = *Packet->HeadObj();
  auto it = h.find("result");
  return it != h.end() && it->is_string() && it->get<std::string>() == "未登录";
}

void TSessionGuard::Refused() {
  if (FLost) return;
  // Set before the signal, so a refusal reported from inside a slot does not emit again.
  FLost = true;
  emit SessionLost();
}

TSessionGuard& SessionGuard() {
  static TSessionGuard* g = new TSessionGuard();  // lives for the program
  return *g;
}

}  // namespace corlane
