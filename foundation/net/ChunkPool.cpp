/*
 * Hands out chunks from a mutex-guarded free list, the last returned first, and makes new ones
 * when it is empty. The process-wide pool is reached through an atomic pointer that must be set
 * before ChunkPool() is called.
 */
#include "net/ChunkPool.h"

#include <atomic>

#include "log/SysLog.h"
#include "net/Chunk.h"

namespace {
// Not an owner: the runtime that built the pool owns it.
std::atomic<TChunkPool*> GProcessPool{nullptr};
}  // namespace

void SetProcessChunkPool(TChunkPool* Pool) { GProcessPool.store(Pool); }

TChunkPool& ChunkPool() {
  TChunkPool* p = GProcessPool.load();
  if (!p) RaiseError("ChunkPool is not running");
  return *p;
}

TChunkPool::~TChunkPool() {
  for (TChunck* c : FFree) delete c;
}

TChunck* TChunkPool::GetChunk(TChunkedBuffer* owner) {
  {
    std::lock_guard g(FSection);
    if (!FFree.empty()) {
      TChunck* c = FFree.back();
      FFree.pop_back();
      c->FAvailabled = c->FReaded = 0;
      c->FOwner = owner;
      return c;
    }
    // Counts pooled chunks made, in use or free; it never falls, so the cap bounds their total.
    if (FChunkCount < FMaxPooled) {
      ++FChunkCount;
      FFree.reserve(FChunkCount);  // Push never allocates
      return new TChunck(this, owner);
    }
  }
  return new TChunck(nullptr, owner);
}

void TChunkPool::Push(TChunck* chunk) {
  if (!chunk || !chunk->Pooled()) return;
  // Cleared before the chunk is listed: afterwards another thread may already have taken it and
  // set its own owner.
  chunk->FOwner = nullptr;
  std::lock_guard g(FSection);
  FFree.push_back(chunk);
}
