#pragma once
// TMessageItem: one message the message service holds until every receiver confirms it,
// or until its wait ends and what is left unconfirmed is stored offline.
#include <cstdint>
#include <string>
#include <vector>

#include "base/Identifiers.h"
#include "base/TextUtils.h"
#include "base/TimeUtilsEx.h"
#include "msg/ReceiverSet.h"

struct TMessageItem {
  /// Wait for confirmations of a message that is delivered now (ms).
  static constexpr int32_t kConfirmTimeOut = 20000;

  explicit TMessageItem(int32_t ATimeout) : StartTime(static_cast<uint32_t>(MillisecondTimestamp())), Timeout(ATimeout) {}

  /// True once Timeout ms have passed (always for an offline-only message).
  bool IsTimeOut() const {
    return Timeout <= 0 ||
           static_cast<uint32_t>(static_cast<uint32_t>(MillisecondTimestamp()) - StartTime) >= static_cast<uint32_t>(Timeout);
  }
  /// Receivers are a set of names compared without regard to case.
  bool AddUser(std::string User) { return UnAffirmUsers.Add(std::move(User)); }
  bool RemoveUser(const std::string& User) { return UnAffirmUsers.Remove(User); }
  bool HasUser(const std::string& User) const { return UnAffirmUsers.Contains(User); }

  /// The message packet's wire text, what receivers get.
  std::string MessageContent;
  uint32_t StartTime;
  TReceiverSet UnAffirmUsers;
  std::string MessageID;
  std::string MessageSender;
  TDateTime CreateTime = 0;
  int32_t Timeout;
  int32_t OrderID = 0;
};
