/*
 * Holds the follow links between users as two name lists per item, one for each direction.
 * AddSubscriber and ClearSubscribe change both ends of a link, and the owner's map makes the far
 * item on demand. Cutting links frees nothing by itself: RemoveUnlinked or the overdue check
 * removes items afterwards, once both of their lists are empty.
 */
#include "subscribe/IMSubscribeMap.h"

#include <strings.h>

#include <algorithm>

namespace {
// Search, insertion and the membership test share this ordering; giving one of them another would
// break the binary searches.
bool LessNoCase(const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) < 0; }
}  // namespace

std::vector<std::string>::iterator TSubscribeNames::Find(const std::string& Name, bool& Found) {
  auto it = std::lower_bound(FNames.begin(), FNames.end(), Name, LessNoCase);
  // lower_bound yields the first entry not less than Name, which is a match only if Name is not
  // less than it either. On a miss it is the place to insert: "Carl" in {"bob", "dave"} lands on
  // "dave".
  Found = it != FNames.end() && !LessNoCase(Name, *it);
  return it;
}

bool TSubscribeNames::Add(const std::string& Name) {
  bool found = false;
  auto it = Find(Name, found);
  if (found) return false;
  FNames.insert(it, Name);
  return true;
}

bool TSubscribeNames::Remove(const std::string& Name) {
  bool found = false;
  auto it = Find(Name, found);
  if (!found) return false;
  FNames.erase(it);
  return true;
}

bool TSubscribeNames::Contains(const std::string& Name) const {
  return std::binary_search(FNames.begin(), FNames.end(), Name, LessNoCase);
}

TImSubscribeItem::TImSubscribeItem(const std::string& Aname, TIMSubscribeMap& AOwner)
    : name(Aname), Owner(AOwner), LastSubscribe(AOwner.Now()) {}

bool TImSubscribeItem::AddSubscriber(const std::string& Value) {
  // Stamped before the checks, so a repeated or refused name still counts as activity.
  LastSubscribe = Owner.Now();
  // True here means only that the cap was not the obstacle: an empty or overlong name is dropped
  // without being reported.
  if (Value.empty() || Value.size() > kMaxNameLength) return true;
  // Tested before the cap, so a name already followed succeeds even when the list is full.
  if (subscribeMap.Contains(Value)) return true;
  if (subscribeMap.size() >= kMaxSubscribe) return false;
  subscribeMap.Add(Value);
  Owner.CreateSubscribe(Value).AddPubisher(name);
  return true;
}

bool TImSubscribeItem::AddSubScriberSuperArray(const TJson& SuperArray) {
  LastSubscribe = Owner.Now();
  if (!SuperArray.is_array()) return true;
  // The &= below does not short-circuit, so the remaining names are still tried after one is
  // refused.
  bool all = true;
  for (const auto& v : SuperArray)
    if (v.is_string()) all &= AddSubscriber(v.get<std::string>());
  return all;
}

std::vector<std::string> TImSubscribeItem::ClearSubscribe() {
  // Copied because the list is cleared below, and callers need the names to free items that lost
  // their last link.
  std::vector<std::string> followed = subscribeMap.Names();
  for (const auto& n : followed)
    if (TImSubscribeItem* other = Owner.FindSubscribe(n)) other->DelPubisher(name);
  subscribeMap.clear();
  return followed;
}

void TImSubscribeItem::KeepAlive() { LastSubscribe = Owner.Now(); }

bool TImSubscribeItem::SubSubscribeOverdue(uint32_t OverdueSecond) const {
  // Multiplied in 64 bits: from 4294968 seconds on, the milliseconds no longer fit in 32.
  return MapTickAge(Owner.Now(), LastSubscribe) >= static_cast<uint64_t>(OverdueSecond) * 1000;
}

TIMSubscribeMap::TIMSubscribeMap(TMapTickSource Clock) : FClock(Clock ? std::move(Clock) : TMapTickSource(MapTickNow)) {}

TImSubscribeItem& TIMSubscribeMap::CreateSubscribe(const std::string& name) {
  // operator[] leaves a null pointer for a new name, which the next line fills; the item itself
  // stays in place when the map grows.
  auto& slot = FMap[name];
  if (!slot) slot = std::make_unique<TImSubscribeItem>(name, *this);
  return *slot;
}

TImSubscribeItem* TIMSubscribeMap::FindSubscribe(const std::string& name) {
  auto it = FMap.find(name);
  return it == FMap.end() ? nullptr : it->second.get();
}

void TIMSubscribeMap::RemoveSubscribe(TImSubscribeItem& item) {
  // Erase by a copy: the key's owner goes with the item.
  const std::string name = item.name;
  FMap.erase(name);
}

void TIMSubscribeMap::RemoveUnlinked(const std::vector<std::string>& names) {
  for (const auto& n : names)
    if (TImSubscribeItem* item = FindSubscribe(n); item && item->CanFree()) RemoveSubscribe(*item);
}

size_t TIMSubscribeMap::CheckOverdueSubscribe(uint32_t OverdueSecond) {
  // Links are cut in a pass of their own, because an item may become free only through a later
  // one. If an overdue A, followed by nobody, follows an otherwise unlinked B, both go in this
  // round.
  for (auto& [name, item] : FMap)
    if (item->SubSubscribeOverdue(OverdueSecond)) item->ClearSubscribe();
  // Names are collected first, since erasing the current entry would invalidate the iterator of
  // the loop over the map.
  std::vector<std::string> unlinked;
  for (auto& [name, item] : FMap)
    if (item->CanFree()) unlinked.push_back(name);
  for (const auto& n : unlinked) FMap.erase(n);
  return unlinked.size();
}
