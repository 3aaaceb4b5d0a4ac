/*
 * Keeps one current presence per user in a grace chain, and a second map from group name to a set
 * of user names. Writers replace or unlink items, which then wait in the chain's freeing list
 * until Write_CleanMem finds them old enough. Readers take no lock: they copy or reference what
 * they need before NoteReadDone, since the item may be freed afterwards. Write_CheckTimeout only
 * unlinks, so memory comes back through a later Write_CleanMem.
 */
#include "maps/IMPresenceMap.h"

#include "sys/SharedBuffer.h"

namespace {

// Member sets hold nil values: nothing to release.
void DisposeNothing(TIMSvrHashMap*, void*) {}

}  // namespace

TIMPresenceMap::TIMPresenceMap(TMapTickSource Clock)
    : FClock(Clock ? std::move(Clock) : TMapTickSource(MapTickNow)),
      FHashMap(kHashSize, FClock),
      FGroupIndexMap(kGroupIndexSize, FClock) {
  // The index owns its member sets: disposing of an index entry deletes the set it points to.
  FGroupIndexMap.SetOnDisposeHashData([](TIMSvrHashMap*, void* Data) { delete static_cast<TIMSvrHashMap*>(Data); });
}

TIMPresenceMap::~TIMPresenceMap() {
  FHashMap.DisposeAll([](PPresenceItem item) { Free(item); });
}

// Member sets made later take the queue from FWriter; those already in the index keep the one they
// were given.
void TIMPresenceMap::SetWriterQueue(const TSysQueue* Queue) {
  FWriter = Queue;
  FHashMap.SetWriterQueue(Queue);
  FGroupIndexMap.SetWriterQueue(Queue);
}

void TIMPresenceMap::Free(PPresenceItem Item) {
  SharedBufferRelease(Item->Prensence);
  delete Item;
}

TIMSvrHashMap* TIMPresenceMap::MemberSet(std::string_view Group) const {
  return static_cast<TIMSvrHashMap*>(FGroupIndexMap.Read_FindItem(Group));
}

// Takes the name out of the sets but leaves Grouplist as it is, so it must run before the list is
// changed.
void TIMPresenceMap::LeaveGroups(PPresenceItem Item) {
  if (!Item->Grouplist) return;
  for (const auto& group : *Item->Grouplist)
    if (TIMSvrHashMap* set = MemberSet(group)) set->Write_Remove(Item->Name);
}

// WithGroups is false when a newer item of the same user takes over: the sets hold names, not
// items, so the memberships stay right.
void TIMPresenceMap::Unlink(PPresenceItem Item, bool WithGroups) {
  if (WithGroups) LeaveGroups(Item);
  FHashMap.Unlink(Item);
}

void TIMPresenceMap::Write_UpdatePresence(std::string_view UserName, void* Presence, std::string_view Device, TDateTime Time) {
  FHashMap.CheckWriter();
  auto* item = new TPresenceItem;
  item->Name = std::string(UserName);
  item->Device = std::string(Device);
  item->Time = Time;
  item->lastActive = FHashMap.Now();
  SharedBufferAddRef(Presence);
  item->Prensence = Presence;
  // Looked up before LinkHead, as afterwards Find would return the new item, which stands at the
  // head of the bucket.
  PPresenceItem old = FHashMap.Find(UserName);
  if (old && old->Grouplist && !old->Grouplist->empty()) item->Grouplist = std::make_unique<TStringList>(*old->Grouplist);
  // The new item is linked first, so a reader never misses the user.
  FHashMap.LinkHead(item);
  if (old) Unlink(old, false);
}

void TIMPresenceMap::Write_UserUpdateGroup(std::string_view username, const TStringList& Groups) {
  FHashMap.CheckWriter();
  PPresenceItem item = FHashMap.Find(username);
  if (!item) return;
  // Leaves by the old list before it is cleared. Going from groups a, b to b, c removes the name
  // from a and b, then adds it to b and c.
  LeaveGroups(item);
  if (item->Grouplist) item->Grouplist->clear();
  if (Groups.empty()) return;
  if (!item->Grouplist) item->Grouplist = std::make_unique<TStringList>();
  for (const auto& group : Groups) {
    item->Grouplist->push_back(group);
    TIMSvrHashMap* set = MemberSet(group);
    if (!set) {
      set = new TIMSvrHashMap(kGroupSetSize, FClock);
      set->SetOnDisposeHashData(DisposeNothing);
      set->SetWriterQueue(FWriter);
      // Published before the name is added, so a concurrent reader can briefly find the group
      // empty.
      FGroupIndexMap.Write_Add(group, set);
    }
    set->Write_Add(item->Name, nullptr);
  }
}

void TIMPresenceMap::Write_RemovePresence(std::string_view UserName) {
  FHashMap.CheckWriter();
  if (PPresenceItem item = FHashMap.Find(UserName)) Unlink(item, true);
}

void TIMPresenceMap::Write_RemoveDevice(std::string_view Device) {
  FHashMap.CheckWriter();
  for (PPresenceItem p = FHashMap.FirstFrom(0); p;) {
    // Taken before p may be unlinked, so the walk goes on from a live neighbour.
    PPresenceItem next = FHashMap.NextAfter(p);
    if (p->Device == Device) Unlink(p, true);
    p = next;
  }
}

void TIMPresenceMap::Write_CleanMem() {
  // An item of age 2999 ms stays and one of 3000 ms is freed, with its presence reference.
  FHashMap.FreeAged([](uint32_t age) { return age >= kGraceMs; }, [](PPresenceItem item) { Free(item); });
  for (PImsvrHashItem p = FGroupIndexMap.Read_GetFirstItem(); p;) {
    PImsvrHashItem next = FGroupIndexMap.Read_GetNextItem(p);
    auto* set = static_cast<TIMSvrHashMap*>(p->Data);
    set->Write_ClearMem();
    // Count includes names still in their grace period, so a set is dropped only once those are
    // gone too. The removed set then waits out its own grace period in the index.
    if (set->Count() == 0) FGroupIndexMap.Write_Remove(p->Name);
    p = next;
  }
  FGroupIndexMap.Write_ClearMem();
}

void TIMPresenceMap::Write_CheckTimeout() {
  FHashMap.CheckWriter();
  const uint32_t now = FHashMap.Now();
  for (PPresenceItem p = FHashMap.FirstFrom(0); p;) {
    PPresenceItem next = FHashMap.NextAfter(p);
    // Unsigned subtraction survives a wrap of the tick counter: now 100 and lastActive 4294967196
    // give 200. An age of exactly 3600000 stays. Only Write_UpdatePresence renews lastActive; a
    // group update does not.
    if (now - p->lastActive > kTimeoutMs) Unlink(p, true);
    p = next;
  }
}

TRef<TSharedBuffer> TIMPresenceMap::Read_UsePresence(std::string_view UserName) const {
  PPresenceItem item = FHashMap.Find(UserName);
  // The caller's own reference is taken before NoteReadDone, so the buffer outlives the item.
  auto presence = TRef<TSharedBuffer>::Share(TSharedBuffer::FromUserPointer(item ? item->Prensence : nullptr));
  FHashMap.NoteReadDone();
  return presence;
}

bool TIMPresenceMap::Read_GetTime(std::string_view UserName, TDateTime& ATime) const {
  PPresenceItem item = FHashMap.Find(UserName);
  // ATime is left untouched when the user is unknown.
  if (item) ATime = item->Time;
  FHashMap.NoteReadDone();
  return item != nullptr;
}

std::string TIMPresenceMap::Read_GetDevice(std::string_view UserName) const {
  PPresenceItem item = FHashMap.Find(UserName);
  std::string device = item ? item->Device : std::string();
  FHashMap.NoteReadDone();
  return device;
}

int32_t TIMPresenceMap::Read_GetGroupUsers(std::string_view Group, TStringList& users) const {
  TIMSvrHashMap* set = MemberSet(Group);
  if (!set) return 0;
  // Appends without clearing, so two names already in users plus three members return 5.
  for (PImsvrHashItem p = set->Read_GetFirstItem(); p; p = set->Read_GetNextItem(p)) users.push_back(p->Name);
  return static_cast<int32_t>(users.size());
}

int32_t TIMPresenceMap::Read_GetPresenceCount() const {
  int32_t n = 0;
  // A user being replaced during the walk may be counted twice, since the new item is linked
  // before the old one is unlinked.
  for (PPresenceItem p = FHashMap.FirstFrom(0); p; p = FHashMap.NextAfter(p)) ++n;
  FHashMap.NoteReadDone();
  return n;
}
