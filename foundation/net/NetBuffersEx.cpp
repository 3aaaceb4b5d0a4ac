/*
 * Links buffers through their own Next pointer, so the queue allocates no nodes. Each removal ends
 * in Dispose, which lowers the count and hands the item to the caller's list or deletes it.
 */
#include "net/NetBuffersEx.h"

#include "net/NetBufferItems.h"

namespace {
bool Removable(const TNetBufferBase* b) { return b->BufferType() != TNetBufferType::nbtUserTag && b->GetSize() <= 0; }
}  // namespace

TNetBuffersEx::~TNetBuffersEx() {
  while (FFirst) RemoveFirst(nullptr);
}

int32_t TNetBuffersEx::AddBuffer(TNetBufferBase* Buffer) {
  Buffer->Next = nullptr;
  if (FLast)
    FLast->Next = Buffer;
  else
    FFirst = Buffer;
  FLast = Buffer;
  // fetch_add yields the old count: the first item gets 0 + 1 = 1.
  return FCount.fetch_add(1) + 1;
}

int64_t TNetBuffersEx::GetTotalDataSize() const {
  int64_t n = 0;
  for (auto* b = FFirst; b; b = b->Next) n += b->GetSize();
  return n;
}

void TNetBuffersEx::Dispose(TNetBufferBase* b, TNetBufferList* FreeObjs) {
  b->Next = nullptr;
  FCount.fetch_sub(1);
  if (FreeObjs)
    FreeObjs->push_back(b);
  else
    delete b;
}

void TNetBuffersEx::RemoveFirst(TNetBufferList* FreeObjs) {
  TNetBufferBase* b = FFirst;
  if (!b) return;
  FFirst = b->Next;
  // Without this, the next AddBuffer would write through the removed tail.
  if (!FFirst) FLast = nullptr;
  Dispose(b, FreeObjs);
}

void TNetBuffersEx::ClearEmptyBuffer(TNetBufferList* FreeObjs) {
  while (FFirst && Removable(FFirst)) RemoveFirst(FreeObjs);
}

void TNetBuffersEx::SafeClearEmptyBuffer(TNetBufferBase* First, TNetBufferBase* Last, TNetBufferList* FreeObjs) {
  if (!First || First == Last) return;
  TNetBufferBase* prev = First;
  while (prev->Next && prev->Next != Last) {
    TNetBufferBase* b = prev->Next;
    if (!Removable(b)) break;
    // First and Last stay linked, so the head and tail pointers need no change.
    prev->Next = b->Next;
    Dispose(b, FreeObjs);
  }
}
