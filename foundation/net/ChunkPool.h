#pragma once
// TChunkPool: the process's free list of receive chunks, capped at 10240 pooled chunks.
#include <cstdint>
#include <mutex>
#include <vector>

class TChunck;
class TChunkedBuffer;

class TChunkPool {
 public:
  static constexpr uint32_t kMaxPooled = 10240;

  explicit TChunkPool(uint32_t MaxPooled = kMaxPooled) : FMaxPooled(MaxPooled) {}
  TChunkPool(const TChunkPool&) = delete;
  TChunkPool& operator=(const TChunkPool&) = delete;
  /// Destroys the free chunks; every chunk must be back by then.
  ~TChunkPool();

  /// A chunk with both counters 0; unpooled once the cap is reached. Any thread.
  TChunck* GetChunk(TChunkedBuffer* owner);
  /// Back to the free list (unpooled chunks are ignored). Any thread.
  void Push(TChunck* chunk);

  uint32_t ChunkCount() const {
    std::lock_guard g(FSection);
    return FChunkCount;
  }
  uint32_t FreeCount() const {
    std::lock_guard g(FSection);
    return static_cast<uint32_t>(FFree.size());
  }

 private:
  const uint32_t FMaxPooled;
  mutable std::mutex FSection;
  uint32_t FChunkCount = 0;
  std::vector<TChunck*> FFree;
};

/// Makes Pool the process's pool (nil: none). Set by the runtime that owns the pool when it
/// starts, cleared before it ends.
void SetProcessChunkPool(TChunkPool* Pool);
/// The process's pool; raises when none is set.
TChunkPool& ChunkPool();
