/*
 * Lets readers search and walk the entries without a lock while one writer thread replaces and
 * removes them, by leaving the linking to a grace-period chain. A removed entry leaves the chain
 * at once, but its memory and its Data are given up only when Write_ClearMem finds it old enough,
 * or in the destructor.
 */
#include "maps/ImSvrHashMap.h"

TIMSvrHashMap::TIMSvrHashMap(int32_t HashSize, TMapTickSource Clock) : FMap(HashSize, std::move(Clock)) {}

TIMSvrHashMap::~TIMSvrHashMap() {
  FMap.DisposeAll([this](PImsvrHashItem item) { Dispose(item); });
}

void TIMSvrHashMap::Dispose(PImsvrHashItem Item) {
  if (FOnDisposeHashData) FOnDisposeHashData(this, Item->Data);
  delete Item;
}

void TIMSvrHashMap::Write_Add(std::string_view Key, void* Data) {
  Write_Remove(Key);
  auto* item = new TImsvrHashItem;
  item->Data = Data;
  item->Name = std::string(Key);
  FMap.LinkHead(item);
  FCount.fetch_add(1, std::memory_order_relaxed);
}

void TIMSvrHashMap::Write_Remove(std::string_view Key) {
  FMap.CheckWriter();
  if (PImsvrHashItem item = FMap.Find(Key)) FMap.Unlink(item);
}

void TIMSvrHashMap::Write_ClearMem() {
  const int32_t freed =
      FMap.FreeAged([](uint32_t age) { return age > kGraceMs; }, [this](PImsvrHashItem item) { Dispose(item); });
  // Count falls here, not in Write_Remove: adding key "a" twice gives 2, and 1 once the replaced
  // entry is freed.
  FCount.fetch_sub(freed, std::memory_order_relaxed);
}

void* TIMSvrHashMap::Read_FindItem(std::string_view key) const {
  PImsvrHashItem item = FMap.Find(key);
  void* data = item ? item->Data : nullptr;
  FMap.NoteReadDone();
  return data;
}

PImsvrHashItem TIMSvrHashMap::Read_GetFirstItem() const {
  PImsvrHashItem item = FMap.FirstFrom(0);
  FMap.NoteReadDone();
  return item;
}

PImsvrHashItem TIMSvrHashMap::Read_GetNextItem(PImsvrHashItem Prev) const {
  PImsvrHashItem item = FMap.NextAfter(Prev);
  FMap.NoteReadDone();
  return item;
}
