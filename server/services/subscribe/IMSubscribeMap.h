#pragma once
// TIMSubscribeMap: who follows whom for the subscription service. Each user that follows or
// is followed has one TImSubscribeItem; its two lists mirror each other across items (A is in
// B's subscribeMap exactly when B is in A's publishMap). Touched only on the service's queue.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/SuperObjectEx.h"
#include "maps/MapClock.h"
#include "service_base/ClientLimits.h"

class TIMSubscribeMap;

/// Names in ascending order without duplicates, compared without regard to case.
class TSubscribeNames {
 public:
  /// False when Name was present.
  bool Add(const std::string& Name);
  /// False when Name was absent.
  bool Remove(const std::string& Name);
  bool Contains(const std::string& Name) const;
  const std::vector<std::string>& Names() const { return FNames; }
  size_t size() const { return FNames.size(); }
  bool empty() const { return FNames.empty(); }
  void clear() { FNames.clear(); }

 private:
  std::vector<std::string>::iterator Find(const std::string& Name, bool& Found);
  std::vector<std::string> FNames;
};

class TImSubscribeItem {
 public:
  /// Names one user follows at most (more are ignored), and the longest name kept.
  static constexpr size_t kMaxSubscribe = ClientLimits::kMaxSubscribe;
  static constexpr size_t kMaxNameLength = ClientLimits::kMaxListNameLength;

  TImSubscribeItem(const std::string& Aname, TIMSubscribeMap& AOwner);

  /// Follows Value (its item is made when absent) and marks this item active. False when the
  /// list is full and Value was not in it.
  bool AddSubscriber(const std::string& Value);
  /// Marks this item active, then AddSubscriber for each string element of a JSON array.
  /// False when names were ignored because the list is full.
  bool AddSubScriberSuperArray(const TJson& SuperArray);
  void AddPubisher(const std::string& value) { publishMap.Add(value); }
  void DelPubisher(const std::string& value) { publishMap.Remove(value); }
  /// Stops following everyone (each loses this user as follower); returns whom it followed.
  std::vector<std::string> ClearSubscribe();
  void KeepAlive();
  /// Not active for OverdueSecond seconds or more.
  bool SubSubscribeOverdue(uint32_t OverdueSecond) const;
  /// Follows nobody and is followed by nobody.
  bool CanFree() const { return subscribeMap.empty() && publishMap.empty(); }

  const std::string name;
  TIMSubscribeMap& Owner;
  uint32_t LastSubscribe = 0;
  TSubscribeNames subscribeMap;
  TSubscribeNames publishMap;
  /// The full list was logged once.
  bool CapLogged = false;
};

class TIMSubscribeMap {
 public:
  explicit TIMSubscribeMap(TMapTickSource Clock = {});

  /// The item of name, made when absent.
  TImSubscribeItem& CreateSubscribe(const std::string& name);
  TImSubscribeItem* FindSubscribe(const std::string& name);
  /// Removes and frees the item.
  void RemoveSubscribe(TImSubscribeItem& item);
  /// Removes each of names whose item can be freed.
  void RemoveUnlinked(const std::vector<std::string>& names);
  /// Clears the subscriptions of every item overdue by OverdueSecond, then removes every item
  /// that follows and is followed by nobody. Returns how many items went.
  size_t CheckOverdueSubscribe(uint32_t OverdueSecond);
  size_t Count() const { return FMap.size(); }
  uint32_t Now() const { return FClock(); }

 private:
  TMapTickSource FClock;
  std::unordered_map<std::string, std::unique_ptr<TImSubscribeItem>> FMap;
};
