#pragma once
// TNetBuffersEx: the singly linked first-in-first-out send queue of one connection.
// Not locked itself: its connection changes it under its write lock.
#include <atomic>
#include <cstdint>
#include <vector>

class TNetBufferBase;
using TNetBufferList = std::vector<TNetBufferBase*>;

class TNetBuffersEx {
 public:
  TNetBuffersEx() = default;
  TNetBuffersEx(const TNetBuffersEx&) = delete;
  TNetBuffersEx& operator=(const TNetBuffersEx&) = delete;
  /// Frees every queued item.
  ~TNetBuffersEx();

  /// Appends at the tail, taking ownership; returns the new count.
  int32_t AddBuffer(TNetBufferBase* Buffer);
  int32_t BufferCount() const { return FCount.load(); }
  TNetBufferBase* GetFirst() const { return FFirst; }
  void GetBufferFirstLast(TNetBufferBase*& First, TNetBufferBase*& Last) const {
    First = FFirst;
    Last = FLast;
  }
  int64_t GetTotalDataSize() const;
  /// Unlinks the head; its object goes to FreeObjs, or is freed when none is given.
  void RemoveFirst(TNetBufferList* FreeObjs);
  /// From the head, unlinks every empty item that is not a user tag.
  void ClearEmptyBuffer(TNetBufferList* FreeObjs);
  /// Unlinks the empty non-tag items strictly between First and Last.
  void SafeClearEmptyBuffer(TNetBufferBase* First, TNetBufferBase* Last, TNetBufferList* FreeObjs);

 private:
  void Dispose(TNetBufferBase* b, TNetBufferList* FreeObjs);
  TNetBufferBase* FFirst = nullptr;
  TNetBufferBase* FLast = nullptr;
  std::atomic<int32_t> FCount{0};
};
