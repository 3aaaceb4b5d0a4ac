#pragma once
// TIMIOMap: connections by their GUID text; the map holds one reference on each.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "maps/ImSvrHashMap.h"
#include "maps/MapIOTraits.h"
#include "sys/RefCounted.h"

template <class TIO>
class TIMIOMapOf {
 public:
  static constexpr int32_t kHashSize = 100000;
  using Traits = TMapIOTraits<TIO>;

  explicit TIMIOMapOf(TMapTickSource Clock = {}) : FHashMap(kHashSize, std::move(Clock)) {
    FHashMap.SetOnDisposeHashData([](TIMSvrHashMap*, void* Data) { Traits::Release(static_cast<TIO*>(Data)); });
  }

  /// Takes a reference on IO and stores it under its GUID (replacing that GUID's entry). Owner thread.
  void Write_AddIO(TIO* IO) {
    Traits::AddRef(IO);
    FHashMap.Write_Add(Traits::Guid(IO), IO);
  }
  /// Unlinks IO's GUID; its reference goes after the grace period. Owner thread.
  void Write_DelIO(TIO* IO) { FHashMap.Write_Remove(Traits::Guid(IO)); }
  /// Owner thread.
  void Write_ClearTimeOutTableMem() { FHashMap.Write_ClearMem(); }

  /// The connection of ID, held for the caller, or nil. Any thread.
  TRef<TIO> Read_UseIO(std::string_view ID) const { return TRef<TIO>::Share(static_cast<TIO*>(FHashMap.Read_FindItem(ID))); }
  /// Every connection, each held for the caller. Any thread.
  std::vector<TRef<TIO>> Read_AllIO() const {
    std::vector<TRef<TIO>> all;
    for (PImsvrHashItem p = FHashMap.Read_GetFirstItem(); p; p = FHashMap.Read_GetNextItem(p)) {
      if (all.size() == all.capacity()) all.reserve(all.size() + 4096);
      all.push_back(TRef<TIO>::Share(static_cast<TIO*>(p->Data)));
    }
    return all;
  }
  /// Closes the connection of ID, if any. Any thread.
  void CloseIO(std::string_view ID) const {
    if (TRef<TIO> io = Read_UseIO(ID)) Traits::Close(io.get());
  }

  /// Live entries plus entries in their grace period. Any thread.
  int32_t Count() const { return FHashMap.Count(); }
  void SetWriterQueue(const TSysQueue* Queue) { FHashMap.SetWriterQueue(Queue); }

 private:
  TIMSvrHashMap FHashMap;
};

/// The server's map of its connections.
using TIMIOMap = TIMIOMapOf<TSvrNetIoHandler>;
