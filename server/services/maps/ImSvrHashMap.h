#pragma once
// TIMSvrHashMap: string keys to untyped values; lock-free reads, one writer thread,
// removed entries freed after 5000 ms.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "maps/GraceChain.h"

struct TImsvrHashItem {
  void* Data = nullptr;
  std::string Name;
  std::atomic<TImsvrHashItem*> next{nullptr};
  std::atomic<TImsvrHashItem*> prev{nullptr};
  int32_t HashIndex = 0;
  uint32_t FreeTime = 0;

  static constexpr auto kNext = &TImsvrHashItem::next;
  static constexpr auto kPrev = &TImsvrHashItem::prev;
  static constexpr auto kIndex = &TImsvrHashItem::HashIndex;
  static constexpr auto kFreeTime = &TImsvrHashItem::FreeTime;
  static constexpr auto kName = &TImsvrHashItem::Name;
};
using PImsvrHashItem = TImsvrHashItem*;

class TIMSvrHashMap;
/// Raised when a removed entry is finally freed, so the owner can free or release Data.
using TOnDisposeHashData = std::function<void(TIMSvrHashMap* sender, void* Data)>;

class TIMSvrHashMap {
 public:
  static constexpr uint32_t kGraceMs = 5000;

  explicit TIMSvrHashMap(int32_t HashSize, TMapTickSource Clock = {});
  TIMSvrHashMap(const TIMSvrHashMap&) = delete;
  TIMSvrHashMap& operator=(const TIMSvrHashMap&) = delete;
  /// Disposes every entry, live or removed. Owner thread, once no reader is left.
  ~TIMSvrHashMap();

  /// Replaces an entry of Key (through Write_Remove), then adds one; Count + 1. Owner thread.
  void Write_Add(std::string_view Key, void* Data);
  /// Unlinks the first entry of Key for the grace period; Count unchanged. Owner thread.
  void Write_Remove(std::string_view Key);
  /// Frees removed entries older than 5000 ms through OnDisposeHashData; Count - 1 each. Owner thread.
  void Write_ClearMem();

  /// Data of the first entry of key, or nil. Any thread.
  void* Read_FindItem(std::string_view key) const;
  /// Head of the lowest non-empty bucket, or nil. Any thread.
  PImsvrHashItem Read_GetFirstItem() const;
  /// The entry after Prev in walk order, or nil. Any thread.
  PImsvrHashItem Read_GetNextItem(PImsvrHashItem Prev) const;

  /// Live entries plus entries in their grace period. Any thread.
  int32_t Count() const { return FCount.load(std::memory_order_relaxed); }
  void SetCount(int32_t Value) { FCount.store(Value, std::memory_order_relaxed); }
  /// Owner thread.
  const std::vector<PImsvrHashItem>& FreeingList() const { return FMap.Freeing(); }
  /// Set before use. Owner thread.
  void SetOnDisposeHashData(TOnDisposeHashData Handler) { FOnDisposeHashData = std::move(Handler); }
  const TOnDisposeHashData& OnDisposeHashData() const { return FOnDisposeHashData; }
  /// Debug builds assert that every Write_ runs on Queue's worker.
  void SetWriterQueue(const TSysQueue* Queue) { FMap.SetWriterQueue(Queue); }

 private:
  void Dispose(PImsvrHashItem Item);
  TGraceChain<TImsvrHashItem> FMap;
  TOnDisposeHashData FOnDisposeHashData;
  std::atomic<int32_t> FCount{0};
};
