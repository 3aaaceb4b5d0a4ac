/*
 * Hands out bare data pointers and finds the counting object again from them. The constructor
 * stores the object's own address in the 8 bytes before the data; the static functions read it
 * back to count or measure. A block starts with one reference, which its creator must release, and
 * the last release deletes object and block together.
 */
#include "sys/SharedBuffer.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>

#include "log/SysLog.h"

TSharedBuffer::TSharedBuffer(int32_t size) : FbufferLen(size < 0 ? 0 : size) {
  // Size 0 still allocates the 8 header bytes, so an empty buffer has a valid user pointer; 100
  // allocates 108.
  FBuffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(FbufferLen) + 8));
  if (!FBuffer) throw std::bad_alloc();
  // The 8-byte header holds the owning object (a full pointer on 64-bit); Size lives in the object.
  TSharedBuffer* self = this;
  static_assert(sizeof(self) == 8, "64-bit build");
  std::memcpy(FBuffer, &self, sizeof(self));
}

TSharedBuffer::~TSharedBuffer() {
  if (FRefCnt.load() != 0) {
    SysLog().LogByTime(
        "Exception.Create ERROR:TSharedBuffer.BeforeDestruction RefCount<>0 when Destroy! You use TSharedBuffer Not Right ");
    assert(false && "TSharedBuffer destroyed with references left");
  }
  std::free(FBuffer);
}

void TSharedBuffer::AddRef() { FRefCnt.fetch_add(1, std::memory_order_relaxed); }

void TSharedBuffer::Release() {
  if (FRefCnt.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

TSharedBuffer* TSharedBuffer::FromUserPointer(const void* buffer) {
  if (!buffer) return nullptr;
  TSharedBuffer* owner;
  // Works only for the exact pointer buffer() returned: one advanced into the data would take
  // payload bytes for the owner's address.
  std::memcpy(&owner, static_cast<const uint8_t*>(buffer) - 8, sizeof(owner));
  return owner;
}

uint8_t* TSharedBuffer::GetSharedBuffer(int32_t count) { return (new TSharedBuffer(count))->buffer(); }

void TSharedBuffer::UseSharedBuffer(const void* buffer) {
  if (auto* b = FromUserPointer(buffer)) b->AddRef();
}

void TSharedBuffer::FreeSharedBuffer(const void* buffer) {
  if (auto* b = FromUserPointer(buffer)) b->Release();
}

int32_t TSharedBuffer::GetSharedBufferLength(const void* buffer) {
  auto* b = FromUserPointer(buffer);
  return b ? b->Size() : 0;
}

void SharedBufferAddRef(const void* buffer) { TSharedBuffer::UseSharedBuffer(buffer); }
void SharedBufferRelease(const void* buffer) { TSharedBuffer::FreeSharedBuffer(buffer); }
int32_t SharedBufferSize(const void* buffer) { return TSharedBuffer::GetSharedBufferLength(buffer); }
