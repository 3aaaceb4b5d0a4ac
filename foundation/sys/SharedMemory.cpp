/*
 * Keeps a byte vector and one position that reads and writes share and advance. The position may
 * lie past the end: a read there gives nothing and a write fills the gap. Only the reference count
 * is atomic, so holders on several threads must take turns with the contents.
 */
#include "sys/SharedMemory.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "log/SysLog.h"

TSharedMemory::TSharedMemory() = default;

TSharedMemory::~TSharedMemory() {
  if (FRefCnt.load() != 0) {
    SysLog().LogByTime(
        "Exception.Create ERROR:TSharedMemory.BeforeDestruction RefCount<>0 when Destroy! You use TSharedMemory Not Right ");
    assert(false && "TSharedMemory destroyed with references left");
  }
}

TSharedMemory* TSharedMemory::AddRef() {
  FRefCnt.fetch_add(1, std::memory_order_relaxed);
  return this;
}

void TSharedMemory::Release() {
  if (FRefCnt.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

size_t TSharedMemory::Write(const void* data, size_t len) {
  if (len == 0) return 0;
  const auto end = static_cast<size_t>(FPosition) + len;
  // Streams are mostly written in many small pieces: grow by doubling from 256 bytes, not
  // piece by piece.
  if (end > FData.capacity()) FData.reserve(std::max({end, FData.capacity() * 2, size_t{256}}));
  // Growing zero-fills: with 4 bytes held and the position at 10, writing 3 bytes gives size 13
  // with bytes 4 to 9 zero.
  if (end > FData.size()) FData.resize(end);
  std::memcpy(FData.data() + FPosition, data, len);
  FPosition = static_cast<int64_t>(end);
  return len;
}

size_t TSharedMemory::Read(void* data, size_t len) {
  const int64_t avail = Remaining();
  // Tested while still signed: past the end Remaining is negative and would become a huge count as
  // size_t.
  if (avail <= 0 || len == 0) return 0;
  const size_t n = std::min(len, static_cast<size_t>(avail));
  std::memcpy(data, FData.data() + FPosition, n);
  FPosition += static_cast<int64_t>(n);
  return n;
}

int64_t TSharedMemory::Seek(int64_t offset, int origin) {
  // An origin other than 0 or 1 counts from the end: on 10 bytes, Seek(-4, 2) gives 6 and
  // Seek(-20, 2) is held at 0.
  int64_t base = origin == 0 ? 0 : origin == 1 ? FPosition : Size();
  SetPosition(base + offset);
  return FPosition;
}

void TSharedMemory::SetPosition(int64_t p) { FPosition = std::max<int64_t>(0, p); }

void TSharedMemory::SetSize(int64_t n) {
  FData.resize(static_cast<size_t>(std::max<int64_t>(0, n)));
  if (FPosition > Size()) FPosition = Size();
}

void TSharedMemory::Clear() {
  FData.clear();
  FData.shrink_to_fit();
  FPosition = 0;
}

TSharedMemory* NewSharedMemory(std::string_view bytes) {
  auto* m = new TSharedMemory();
  m->Write(bytes);
  // Write left the position at the end, where the first Read would return 0.
  m->SetPosition(0);
  return m;
}
