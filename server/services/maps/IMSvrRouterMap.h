#pragma once
// TIMRouterMap: names (users, devices, agents) to the connection each is registered on.
// Lock-free reads, one writer thread, removed items freed after 3000 ms.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/TimeUtilsEx.h"
#include "maps/GraceChain.h"
#include "maps/MapIOTraits.h"
#include "sys/RefCounted.h"

template <class TIO>
struct TRouterItemOf {
  std::string Name;
  std::string IP;
  std::string Version;
  TDateTime Time = 0;
  /// 1 an agent or a registered user, 2 a device.
  int32_t NType = 0;
  uint32_t FreeTime = 0;
  std::atomic<TRouterItemOf*> Next{nullptr};
  std::atomic<TRouterItemOf*> Prev{nullptr};
  int32_t index = 0;
  /// Holds one reference.
  TIO* IO = nullptr;

  static constexpr auto kNext = &TRouterItemOf::Next;
  static constexpr auto kPrev = &TRouterItemOf::Prev;
  static constexpr auto kIndex = &TRouterItemOf::index;
  static constexpr auto kFreeTime = &TRouterItemOf::FreeTime;
  static constexpr auto kName = &TRouterItemOf::Name;
};

template <class TIO>
class TIMRouterMapOf {
 public:
  static constexpr uint32_t kGraceMs = 3000;
  using Traits = TMapIOTraits<TIO>;
  using TItem = TRouterItemOf<TIO>;

  explicit TIMRouterMapOf(int32_t HashSize, TMapTickSource Clock = {}) : FHashMap(HashSize, std::move(Clock)) {}
  TIMRouterMapOf(const TIMRouterMapOf&) = delete;
  TIMRouterMapOf& operator=(const TIMRouterMapOf&) = delete;
  /// Releases every connection still held. Owner thread, once no reader is left.
  ~TIMRouterMapOf() {
    FHashMap.DisposeAll([](TItem* item) { Free(item); });
  }

  /// Replaces any entry of Name by one on IO (reference taken); Time 0 means now. Owner thread.
  void Write_UpdateRouter(std::string_view Name, std::string_view IP, std::string_view version, TIO* IO, TDateTime Time,
                          int32_t NType) {
    FHashMap.CheckWriter();
    while (TItem* old = FHashMap.Find(Name)) FHashMap.Unlink(old);
    auto* item = new TItem;
    item->Name = std::string(Name);
    item->IP = std::string(IP);
    item->Version = std::string(version);
    item->Time = Time == 0 ? Now() : Time;
    item->NType = NType;
    if (IO) Traits::AddRef(IO);
    item->IO = IO;
    FHashMap.LinkHead(item);
  }
  /// Unlinks the first item of Name when CheckIO is false or its connection is IO. Owner thread.
  void Write_RemoveRouterItem(std::string_view Name, TIO* IO, bool CheckIO) {
    FHashMap.CheckWriter();
    TItem* item = FHashMap.Find(Name);
    if (item && (!CheckIO || item->IO == IO)) FHashMap.Unlink(item);
  }
  /// Unlinks every item on IO. Owner thread.
  void Write_RemoveIO(TIO* IO) {
    FHashMap.CheckWriter();
    for (TItem* p = FHashMap.FirstFrom(0); p;) {
      TItem* next = FHashMap.NextAfter(p);
      if (p->IO == IO) FHashMap.Unlink(p);
      p = next;
    }
  }
  /// Frees removed items aged 3000 ms or more, releasing their connections. Owner thread.
  void Write_CleanMem() {
    FHashMap.FreeAged([](uint32_t age) { return age >= kGraceMs; }, [](TItem* item) { Free(item); });
  }

  /// The connection of Name, held for the caller, or nil. Any thread.
  TRef<TIO> Read_UseRouter(std::string_view Name) const {
    TItem* item = FHashMap.Find(Name);
    TRef<TIO> io = TRef<TIO>::Share(item ? item->IO : nullptr);
    FHashMap.NoteReadDone();
    return io;
  }
  /// True and the item's Time, or false. Any thread.
  bool Read_RouterTime(std::string_view name, TDateTime& ATime) const {
    TItem* item = FHashMap.Find(name);
    if (item) ATime = item->Time;
    FHashMap.NoteReadDone();
    return item != nullptr;
  }
  /// Walk over the items. Any thread.
  TItem* Read_GetFirstItem() const {
    TItem* item = FHashMap.FirstFrom(0);
    FHashMap.NoteReadDone();
    return item;
  }
  TItem* Read_GetNextItem(TItem* Prev) const {
    TItem* item = FHashMap.NextAfter(Prev);
    FHashMap.NoteReadDone();
    return item;
  }

  /// Owner thread.
  const std::vector<TItem*>& FreeingItems() const { return FHashMap.Freeing(); }
  void SetWriterQueue(const TSysQueue* Queue) { FHashMap.SetWriterQueue(Queue); }

 private:
  static void Free(TItem* Item) {
    if (Item->IO) Traits::Release(Item->IO);
    delete Item;
  }
  TGraceChain<TItem> FHashMap;
};

using TRouterItem = TRouterItemOf<TSvrNetIoHandler>;
using PRouetItem = TRouterItem*;
/// The router's and the agents' table of registered names.
using TIMRouterMap = TIMRouterMapOf<TSvrNetIoHandler>;
