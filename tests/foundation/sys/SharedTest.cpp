/*
 * Tests the reference-counted buffer and memory stream. Both are released by hand through their
 * counting calls, and the stream is also held through TRef, so each test must balance its own
 * references.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "sys/RefCounted.h"
#include "sys/SharedBuffer.h"
#include "sys/SharedMemory.h"

TEST(SharedBuffer, UserPointerOperations) {
  EXPECT_EQ(TSharedBuffer::GetSharedBufferLength(nullptr), 0);
  TSharedBuffer::UseSharedBuffer(nullptr);
  TSharedBuffer::FreeSharedBuffer(nullptr);
  uint8_t* p = TSharedBuffer::GetSharedBuffer(100);
  EXPECT_EQ(SharedBufferSize(p), 100);
  // Finds the counting object behind the data pointer without adding a reference.
  TSharedBuffer* owner = TSharedBuffer::FromUserPointer(p);
  TSharedBuffer::UseSharedBuffer(p);
  EXPECT_EQ(owner->RefCount(), 2);
  TSharedBuffer::FreeSharedBuffer(p);
  EXPECT_EQ(owner->RefCount(), 1);
  TSharedBuffer::FreeSharedBuffer(p);  // destroyed here; the leak checker sees any miss
}

TEST(SharedMemory, StreamAndCounts) {
  auto* m = NewSharedMemory("hello");
  m->AddRef();
  m->Free();  // the other holder keeps it alive
  EXPECT_EQ(m->ToString(), "hello");
  char buf[8] = {};
  // Returns the bytes actually read: 5 of the 8 asked for, then 0 at the end.
  EXPECT_EQ(m->Read(buf, 8), 5u);
  EXPECT_EQ(m->Read(buf, 8), 0u);
  // Mode 2 seeks from the end, so the write appends.
  m->Seek(0, 2);
  m->Write(" you");
  EXPECT_EQ(m->ToString(), "hello you");
  // Counts stay exact across threads.
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([m] {
      for (int i = 0; i < 10000; ++i) {
        m->AddRef();
        m->Release();
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(m->RefCount(), 1);
  // Adopt takes over the last manual reference; only the copy raises the count to 2.
  TRef<TSharedMemory> held = TRef<TSharedMemory>::Adopt(m);
  TRef<TSharedMemory> copy = held;
  EXPECT_EQ(m->RefCount(), 2);
}
