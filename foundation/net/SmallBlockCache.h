#pragma once
// Per-thread free lists of small blocks for the objects made and freed once per message
// (the send items of a head and a shared body, the engine's socket operations). A block goes
// back to the list of the thread that frees it; each list is bounded and freed with its thread.
#include <cstddef>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSmallBlockCacheOn = false;  // every block from the heap, so ASan sees each use after free
#else
constexpr bool kSmallBlockCacheOn = true;
#endif

/// A block of at least Size bytes (new-aligned). Any thread.
void* TakeSmallBlock(size_t Size);
/// Gives back a block from TakeSmallBlock(Size). Any thread.
void GiveSmallBlock(void* Block, size_t Size);

/// The allocator Asio makes a socket operation with.
template <class T>
struct TSmallBlockAllocator {
  using value_type = T;
  TSmallBlockAllocator() noexcept = default;
  template <class U>
  TSmallBlockAllocator(const TSmallBlockAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(TakeSmallBlock(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { GiveSmallBlock(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const TSmallBlockAllocator<U>&) const noexcept {
    return true;
  }
};
