/*
 * Asks for a role's limits and converts between a list of "key:value" texts and a map by key. One
 * fixed key list governs both directions: reading drops entries with other keys, and writing emits
 * each listed key in order, even those the map lacks.
 */
#include "console/ui/core/RoleLimitCore.h"

#include <algorithm>

#include "base/TextUtils.h"
#include "console/net/ConsoleHeads.h"

namespace corlane {

const std::vector<std::string>& RoleLimitKeys() {
  static const std::vector<std::string> keys = {
      "SingleFileSize",     "OffileFileSize",        "GroupFileSize",      "GroupMsgRecvCount",
      "GroupFileRecvCount", "Keys_GroupCreateCount", "GroupSendSmsCount",  "GroupSendFaxCount",
      "GroupSendMeetCount", "GroupSendTTSCount",     "GroupSendMailCount",
  };
  return keys;
}

TRequest RoleLimitReadRequest(int32_t RoleId, int32_t Eid) {
  // The "itag" 0 is what the answer handler checks to recognise a read.
  return {"RoleRightLimit",
          {{"action", 0}, {"type", 0}, {"limit", ""}, {"roleid", RoleId}, {"companyid", Eid}},
          -1,
          {{"itag", 0}},
          {}};
}

std::optional<std::map<std::string, std::string>> ParseRoleLimits(const std::string& Body) {
  const TJson list = ParseJson(Body);
  if (!list.is_array()) return std::nullopt;
  std::map<std::string, std::string> out;
  const std::vector<std::string>& keys = RoleLimitKeys();
  for (const TJson& e : list) {
    if (!e.is_string()) continue;
    const std::string text = e.get<std::string>();
    // The text splits at the first colon, so later colons stay in the value. "SingleFileSize:20"
    // gives the value "20"; when a key repeats, the last entry wins.
    const size_t colon = text.find(':');
    if (colon == std::string::npos) continue;
    std::string key = text.substr(0, colon);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) out[key] = text.substr(colon + 1);
  }
  return out;
}

std::string RoleLimitsJson(const std::map<std::string, std::string>& Texts) {
  TJson list = NewJsonArray();
  for (const std::string& key : RoleLimitKeys()) {
    auto it = Texts.find(key);
    const std::string text = it == Texts.end() ? std::string() : TrimString(it->second);
    // At most nine digits keeps std::stoi in range: " 20 " is stored as 20, whereas "1234567890"
    // is too long and becomes 50.
    const bool number = !text.empty() && text.size() <= 9 && IsDecimalText(text);
    list.push_back(key + ":" + std::to_string(number ? std::stoi(text) : 50));
  }
  return JsonToAscii(list);
}

TRoleLimitCore::TRoleLimitCore(QObject* Owner, int32_t RoleId, int32_t CompanyId, TLimits Limits)
    : QObject(Owner),
      FRoleId(RoleId),
      FCompanyId(CompanyId),
      FLimits(std::move(Limits)),
      IMHttpTask_Limit(new TRequestQueue(this)) {
  IMHttpTask_Limit->Routes().RegisterAll([this](TIMPacket* p, TIMPacket* r) {
    // The read's answer only (its request carries "itag" 0).
    const bool read = p && r && GetRequestSessionInt(r->Heads(), "itag") == 0;
    // The callback runs in each case: no answer gives false with an empty map, unreadable content
    // gives true with an empty map, so the dialog can tell them apart.
    const auto limits = read ? ParseRoleLimits(PacketBody(p)) : std::nullopt;
    if (FLimits) FLimits(read, limits ? *limits : std::map<std::string, std::string>());
  });
}

TRoleLimitCore::~TRoleLimitCore() = default;

void TRoleLimitCore::Ask() { IMHttpTask_Limit->Send(RoleLimitReadRequest(FRoleId, FCompanyId)); }

}  // namespace corlane
