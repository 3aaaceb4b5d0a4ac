#pragma once
// TRoleLimitCore: the limits of a role for the rights-and-limits dialog. It asks for the stored
// limits ("RoleRightLimit" action 0) and hands them back by key; the dialog's texts go back as
// the JSON array text "RoleRightLimit" action 1 stores (a text not a number gives 50). Owned by
// its dialog. Main thread.
#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "console/ui/core/RequestQueue.h"

namespace corlane {

/// The eleven limit keys in their stored order.
const std::vector<std::string>& RoleLimitKeys();
/// The limits are asked of RoleId in Eid.
TRequest RoleLimitReadRequest(int32_t RoleId, int32_t Eid);
/// The "key:value" texts of a limits answer whose key is a limit key; none when unreadable.
std::optional<std::map<std::string, std::string>> ParseRoleLimits(const std::string& Body);
/// Texts by key (a missing key counts as empty) as the JSON array text to store.
std::string RoleLimitsJson(const std::map<std::string, std::string>& Texts);

class TRoleLimitCore : public QObject {
  Q_OBJECT

 public:
  /// Read: the answer came; Limits: those it held (empty when its content was unreadable).
  using TLimits = std::function<void(bool Read, const std::map<std::string, std::string>& Limits)>;
  TRoleLimitCore(QObject* Owner, int32_t RoleId, int32_t CompanyId, TLimits Limits);
  ~TRoleLimitCore() override;

  void Ask();

 private:
  int32_t FRoleId;
  int32_t FCompanyId;
  TLimits FLimits;
  TRequestQueue* IMHttpTask_Limit;
};

}  // namespace corlane
