#pragma once
// A chained hash table of fixed size that any thread reads without a lock and one
// thread (the owner's queue worker) changes. Removed entries stay linked to their old
// neighbours until the owner frees them after a grace period, so a reader standing on
// one can go on. Links are atomics: release when the writer links, acquire when read.
//
// Every read operation of a map ends with NoteReadDone() (a release increment), and the
// writer acquires that counter before it frees anything: a reader that has finished is
// ordered before the free, as the grace period promises.
#include <atomic>
#include <cassert>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "base/TextUtils.h"
#include "maps/MapClock.h"
#include "sys/SysQueue.h"

/// Where TItem keeps its links, bucket and stamp: member pointers given by the item type.
///   static constexpr auto kNext = &TItem::next;  (std::atomic<TItem*>)
///   static constexpr auto kPrev = &TItem::prev;  (std::atomic<TItem*>)
///   static constexpr auto kIndex = &TItem::HashIndex;  (int32_t)
///   static constexpr auto kFreeTime = &TItem::FreeTime;  (uint32_t)
///   static constexpr auto kName = &TItem::Name;  (std::string)
template <class TItem>
class TGraceChain {
 public:
  TGraceChain(int32_t HashSize, TMapTickSource Clock)
      : FSize(HashSize > 0 ? HashSize : 1),
        FBuckets(std::make_unique<std::atomic<TItem*>[]>(static_cast<size_t>(FSize))),
        FClock(Clock ? std::move(Clock) : TMapTickSource(MapTickNow)) {
    for (int32_t i = 0; i < FSize; ++i) FBuckets[i].store(nullptr, std::memory_order_relaxed);
  }
  TGraceChain(const TGraceChain&) = delete;
  TGraceChain& operator=(const TGraceChain&) = delete;

  int32_t Size() const { return FSize; }
  uint32_t Now() const { return FClock(); }
  int32_t BucketOf(std::string_view Key) const { return StringHashMod(Key, FSize); }

  /// Debug builds assert that writes run on Queue's worker once it is set.
  void SetWriterQueue(const TSysQueue* Queue) { FWriter = Queue; }
  void CheckWriter() const { assert(!FWriter || FWriter->IsWorkThread()); }

  /// Any thread: the first entry named Key in its chain.
  TItem* Find(std::string_view Key) const {
    for (TItem* p = Head(BucketOf(Key)); p; p = NextOf(p))
      if ((p->*TItem::kName) == Key) return p;
    return nullptr;
  }
  /// Any thread: the head of the lowest non-empty bucket at or after Index.
  TItem* FirstFrom(int32_t Index) const {
    for (int32_t i = Index < 0 ? 0 : Index; i < FSize; ++i)
      if (TItem* p = Head(i)) return p;
    return nullptr;
  }
  /// Any thread: Prev's next entry, else the head of the next non-empty bucket.
  TItem* NextAfter(const TItem* Prev) const {
    if (!Prev) return nullptr;
    if (TItem* n = NextOf(Prev)) return n;
    return FirstFrom((Prev->*TItem::kIndex) + 1);
  }
  void NoteReadDone() const { FReadDone.fetch_add(1, std::memory_order_release); }

  /// Writer: puts Item, filled in, at the head of its key's bucket.
  void LinkHead(TItem* Item) {
    CheckWriter();
    const int32_t idx = BucketOf(Item->*TItem::kName);
    Item->*TItem::kIndex = idx;
    TItem* head = FBuckets[idx].load(std::memory_order_relaxed);
    (Item->*TItem::kPrev).store(nullptr, std::memory_order_relaxed);
    (Item->*TItem::kNext).store(head, std::memory_order_relaxed);
    if (head) (head->*TItem::kPrev).store(Item, std::memory_order_relaxed);
    FBuckets[idx].store(Item, std::memory_order_release);
  }
  /// Writer: unlinks a live Item, stamps it and keeps it for the grace period.
  /// Its own links stay as they were.
  void Unlink(TItem* Item) {
    CheckWriter();
    TItem* n = (Item->*TItem::kNext).load(std::memory_order_relaxed);
    TItem* p = (Item->*TItem::kPrev).load(std::memory_order_relaxed);
    if (p)
      (p->*TItem::kNext).store(n, std::memory_order_release);
    else
      FBuckets[Item->*TItem::kIndex].store(n, std::memory_order_release);
    if (n) (n->*TItem::kPrev).store(p, std::memory_order_relaxed);
    Item->*TItem::kFreeTime = Now();
    FFreeing.push_back(Item);
  }
  /// Writer: hands every removed entry whose age passes the test to Dispose (which frees
  /// it), walking the freeing list from its last element to its first. Returns the count.
  template <class TAgePasses, class TDispose>
  int32_t FreeAged(TAgePasses AgePasses, TDispose Dispose) {
    CheckWriter();
    FReadDone.load(std::memory_order_acquire);
    const uint32_t now = Now();
    int32_t freed = 0;
    std::vector<TItem*> kept;
    for (size_t i = FFreeing.size(); i-- > 0;) {
      TItem* item = FFreeing[i];
      if (AgePasses(MapTickAge(now, item->*TItem::kFreeTime))) {
        Dispose(item);
        ++freed;
      } else {
        kept.push_back(item);
      }
    }
    FFreeing.assign(kept.rbegin(), kept.rend());
    return freed;
  }
  const std::vector<TItem*>& Freeing() const { return FFreeing; }

  /// Owner at destruction: hands every live and removed entry to Dispose.
  template <class TDispose>
  void DisposeAll(TDispose Dispose) {
    FReadDone.load(std::memory_order_acquire);
    for (int32_t i = 0; i < FSize; ++i) {
      TItem* p = FBuckets[i].exchange(nullptr, std::memory_order_relaxed);
      while (p) {
        TItem* n = NextOf(p);
        Dispose(p);
        p = n;
      }
    }
    for (TItem* item : std::exchange(FFreeing, {})) Dispose(item);
  }

 private:
  TItem* Head(int32_t i) const { return FBuckets[i].load(std::memory_order_acquire); }
  static TItem* NextOf(const TItem* p) { return (p->*TItem::kNext).load(std::memory_order_acquire); }

  const int32_t FSize;
  std::unique_ptr<std::atomic<TItem*>[]> FBuckets;
  std::vector<TItem*> FFreeing;
  TMapTickSource FClock;
  const TSysQueue* FWriter = nullptr;
  mutable std::atomic<uint32_t> FReadDone{0};
};
