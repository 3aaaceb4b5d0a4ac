/*
 * Sends a ticket to its issuer through the router and unpacks the answer. The caller's session
 * object travels in the heads and is expected back in the result, where it is the only link to the
 * request.
 */
#include "service_base/IMAppServerBase.h"

#include "packet/IMHeads.h"
#include "packet/IMPacket.h"
#include "sys/RefCounted.h"

bool TIMAppServerBase::PacketTicketValidate(const std::string& Promulgator, const std::string& UID, const std::string& PSW,
                                            int32_t SN, const TJson& Session) {
  auto pkt = TRef<TIMPacket>::Adopt(new TIMPacket(true));
  pkt->SetCmd("TicketValidate");
  TJson& heads = pkt->Heads();
  if (Session.is_object()) heads[kHeadRequestSession] = Session;
  heads["UID"] = UID;
  heads["Ticket"] = PSW;
  heads["SN"] = SN;
  return SendPacket(Promulgator, pkt.get());
}

void TIMAppServerBase::DoRouterPacket(TIMPacket* packet) {
  if (packet->Cmd() == "TicketValidateResult") OnTicketValidateResult(packet);
}

void TIMAppServerBase::OnTicketValidateResult(TIMPacket* packet) {
  const TJson* heads = packet->HeadsObject();
  if (!heads) return;
  auto it = heads->find(kHeadRequestSession);
  if (it == heads->end() || !it->is_object()) return;
  const int32_t result = JsonInt(*heads, "result", -1);
  // A missing "result" reads as -1 and so fails; a UserId sent with a failed result is dropped.
  const int32_t userId = result == 0 ? JsonInt(*heads, "UserId", -1) : -1;
  DoTicketValidateResult(*it, result, userId, packet->From());
}
