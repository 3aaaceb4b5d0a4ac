#pragma once
// TIMPresenceMap: presences by user name, with an index of users by router group.
// Lock-free reads, one writer thread; removed items freed after 3000 ms.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/TextUtils.h"
#include "base/TimeUtilsEx.h"
#include "maps/GraceChain.h"
#include "maps/ImSvrHashMap.h"
#include "sys/RefCounted.h"
#include "sys/SharedBuffer.h"

struct TPresenceItem {
  std::string Name;
  /// The reporter of the presence.
  std::string Device;
  /// User pointer of a TSharedBuffer holding the presence stream; one reference held.
  void* Prensence = nullptr;
  std::atomic<TPresenceItem*> Next{nullptr};
  std::atomic<TPresenceItem*> Prev{nullptr};
  uint32_t FreeTime = 0;
  TDateTime Time = 0;
  int32_t index = 0;
  uint32_t lastActive = 0;
  /// The user's groups, or nil when none. Owner thread only.
  std::unique_ptr<TStringList> Grouplist;

  static constexpr auto kNext = &TPresenceItem::Next;
  static constexpr auto kPrev = &TPresenceItem::Prev;
  static constexpr auto kIndex = &TPresenceItem::index;
  static constexpr auto kFreeTime = &TPresenceItem::FreeTime;
  static constexpr auto kName = &TPresenceItem::Name;
};
using PPresenceItem = TPresenceItem*;

class TIMPresenceMap {
 public:
  static constexpr int32_t kHashSize = 100000;
  static constexpr int32_t kGroupIndexSize = 10000;
  static constexpr int32_t kGroupSetSize = 8196;
  static constexpr uint32_t kGraceMs = 3000;
  static constexpr uint32_t kTimeoutMs = 3600000;

  explicit TIMPresenceMap(TMapTickSource Clock = {});
  TIMPresenceMap(const TIMPresenceMap&) = delete;
  TIMPresenceMap& operator=(const TIMPresenceMap&) = delete;
  /// Releases every presence and frees every member set. Owner thread, once no reader is left.
  ~TIMPresenceMap();

  /// Stores a new item for UserName holding a reference on Presence; the user keeps its groups. Owner thread.
  void Write_UpdatePresence(std::string_view UserName, void* Presence, std::string_view Device, TDateTime Time);
  /// Replaces the user's groups; nothing for a user without an item. Owner thread.
  void Write_UserUpdateGroup(std::string_view username, const TStringList& Groups);
  /// Unlinks the user's item and its group memberships. Owner thread.
  void Write_RemovePresence(std::string_view UserName);
  /// Write_RemovePresence for every item reported by Device. Owner thread.
  void Write_RemoveDevice(std::string_view Device);
  /// Frees aged items, empties and drops unused groups, cleans the index. Owner thread.
  void Write_CleanMem();
  /// Unlinks every item not updated for more than 3600000 ms. Owner thread.
  void Write_CheckTimeout();

  /// The presence buffer, held for the caller (its user pointer is ->buffer()), or nil. Any thread.
  TRef<TSharedBuffer> Read_UsePresence(std::string_view UserName) const;
  /// Any thread.
  bool Read_GetTime(std::string_view UserName, TDateTime& ATime) const;
  /// Any thread.
  std::string Read_GetDevice(std::string_view UserName) const;
  /// Appends the members of Group to users; users' count afterwards, 0 for an unknown group. Any thread.
  int32_t Read_GetGroupUsers(std::string_view Group, TStringList& users) const;
  /// Live items, counted by a walk. Any thread.
  int32_t Read_GetPresenceCount() const;

  /// Owner thread: removed items and the group index (for inspection).
  const std::vector<PPresenceItem>& FreeingItems() const { return FHashMap.Freeing(); }
  const TIMSvrHashMap& GroupIndexMap() const { return FGroupIndexMap; }
  void SetWriterQueue(const TSysQueue* Queue);

 private:
  void Unlink(PPresenceItem Item, bool LeaveGroups);
  void LeaveGroups(PPresenceItem Item);
  TIMSvrHashMap* MemberSet(std::string_view Group) const;
  static void Free(PPresenceItem Item);

  TMapTickSource FClock;
  TGraceChain<TPresenceItem> FHashMap;
  TIMSvrHashMap FGroupIndexMap;
  const TSysQueue* FWriter = nullptr;
};
