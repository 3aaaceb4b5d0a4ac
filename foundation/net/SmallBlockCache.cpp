#include "net/SmallBlockCache.h"

#include <utility>

namespace {

constexpr size_t kGrain = 64;
constexpr size_t kClasses = 8;     // blocks up to 512 bytes
constexpr size_t kPerClass = 256;  // kept per class and thread

size_t ClassOf(size_t Size) { return (Size + kGrain - 1) / kGrain - 1; }

// Free blocks linked through their first word.
struct TBlockCache {
  void* First[kClasses] = {};
  size_t Count[kClasses] = {};
  bool Gone = false;  // the thread is ending: blocks are freed at once
  ~TBlockCache() {
    Gone = true;
    for (void*& f : First)
      while (f) ::operator delete(std::exchange(f, *static_cast<void**>(f)));
  }
};
thread_local TBlockCache tBlocks;

}  // namespace

void* TakeSmallBlock(size_t Size) {
  if (!kSmallBlockCacheOn) return ::operator new(Size);
  const size_t c = ClassOf(Size);
  if (Size == 0 || c >= kClasses) return ::operator new(Size);
  TBlockCache& t = tBlocks;
  if (!t.First[c]) return ::operator new((c + 1) * kGrain);
  --t.Count[c];
  return std::exchange(t.First[c], *static_cast<void**>(t.First[c]));
}

void GiveSmallBlock(void* Block, size_t Size) {
  if (!Block) return;
  if (!kSmallBlockCacheOn) return ::operator delete(Block);
  const size_t c = ClassOf(Size);
  TBlockCache& t = tBlocks;
  if (Size == 0 || c >= kClasses || t.Gone || t.Count[c] >= kPerClass) return ::operator delete(Block);
  *static_cast<void**>(Block) = t.First[c];
  t.First[c] = Block;
  ++t.Count[c];
}
