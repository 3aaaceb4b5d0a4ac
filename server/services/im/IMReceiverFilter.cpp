/*
 * Decides by exact, case-sensitive comparison which receiver names are reserved for the servers,
 * and strips them from JSON lists. Filter applies IsInternal to each string and rebuilds the array
 * in its old order.
 */
#include "im/IMReceiverFilter.h"

#include "link/RouterCommands.h"

TIMReceiverFilter::TIMReceiverFilter(std::string ServerId, std::string ServerName)
    : FServerId(std::move(ServerId)), FServerName(std::move(ServerName)) {}

bool TIMReceiverFilter::IsInternal(std::string_view Name) const {
  static constexpr const char* kGroups[] = {RouterGroups::MainServerGroup, RouterGroups::PresenceServerGroup,
                                            RouterGroups::SubscribeServerGroup, RouterGroups::DynamicDataServerGroup,
                                            RouterGroups::GroupChatServerGroup};
  for (const char* g : kGroups)
    if (Name == g) return true;
  const std::string_view login = RouterNames::SystemLoginServer;
  if (Name == login) return true;
  // Also catches the login name followed by '@' and any domain; a longer name that merely begins
  // with the same letters passes.
  if (Name.size() > login.size() && Name.substr(0, login.size()) == login && Name[login.size()] == '@') return true;
  // An unset id or name is skipped, so it cannot match an empty receiver.
  return (!FServerId.empty() && Name == FServerId) || (!FServerName.empty() && Name == FServerName);
}

int TIMReceiverFilter::Filter(TJson& Names) const {
  if (!Names.is_array()) return 0;
  int removed = 0;
  TJson kept = NewJsonArray();
  for (auto& v : Names) {
    if (v.is_string() && IsInternal(v.get_ref<const std::string&>())) {
      ++removed;
      continue;
    }
    kept.push_back(std::move(v));
  }
  Names = std::move(kept);
  return removed;
}
