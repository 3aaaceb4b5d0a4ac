#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "net/SmallBlockCache.h"

// Every size gets a block it can fill whole (ASan sees a short one); a block given back is
// handed out again for a size of its class; blocks given on another thread stay there.
TEST(SmallBlockCache, BlocksFitTheirSizeAndComeBackOnTheirThread) {
  for (size_t size : {1, 8, 63, 64, 65, 128, 200, 511, 512, 513, 4096}) {
    std::vector<void*> blocks;
    for (int i = 0; i < 300; ++i) {
      void* b = TakeSmallBlock(size);
      std::memset(b, 0xA5, size);
      blocks.push_back(b);
    }
    std::set<void*> given(blocks.begin(), blocks.end());
    for (void* b : blocks) GiveSmallBlock(b, size);
    if (kSmallBlockCacheOn && size <= 512) {
      void* again = TakeSmallBlock(size);
      EXPECT_TRUE(given.count(again)) << size;
      std::memset(again, 0x5A, size);
      GiveSmallBlock(again, size);
    }
  }
  std::vector<void*> mine;
  for (int i = 0; i < 50; ++i) mine.push_back(TakeSmallBlock(100));
  std::thread other([&] {
    for (void* b : mine) GiveSmallBlock(b, 100);
    void* b = TakeSmallBlock(120);
    if (kSmallBlockCacheOn) {
      EXPECT_EQ(b, mine.back());  // the other thread's own list now holds them
    }
    GiveSmallBlock(b, 120);
  });  // its list is freed as it ends
  other.join();
}

// The allocator Asio makes operations with hands out blocks of the rebound type's size.
TEST(SmallBlockCache, AllocatorRebindsToTheOperationSize) {
  struct TOp {
    char Bytes[300];
  };
  TSmallBlockAllocator<void> a;
  TSmallBlockAllocator<TOp> op(a);
  TOp* p = op.allocate(1);
  std::memset(p, 1, sizeof *p);
  op.deallocate(p, 1);
  EXPECT_TRUE(a == op);
}
