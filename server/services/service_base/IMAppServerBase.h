#pragma once
// TIMAppServerBase: a device that asks the main IM server which issued a client's ticket
// whether the ticket is valid ("TicketValidate" / "TicketValidateResult").
#include <cstdint>
#include <string>

#include "service_base/IMDeviceBase.h"

class TIMAppServerBase : public TIMDeviceBase {
 public:
  using TIMDeviceBase::TIMDeviceBase;

  /// Sends "TicketValidate" to the router name Promulgator. Any thread.
  bool PacketTicketValidate(const std::string& Promulgator, const std::string& UID, const std::string& PSW, int32_t SN,
                            const TJson& Session);

 protected:
  /// Hands "TicketValidateResult" to OnTicketValidateResult; subclasses call this first.
  void DoRouterPacket(TIMPacket* packet) override;
  /// The answer to a ticket check: Result 0 valid (then UserId is the ticket's user), From
  /// the router name that answered. Empty in the base.
  virtual void DoTicketValidateResult(const TJson& Session, int32_t Result, int32_t UserId, const std::string& From) {}
  void OnTicketValidateResult(TIMPacket* packet);
};
