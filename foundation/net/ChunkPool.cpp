#include "net/ChunkPool.h"

#include "net/Chunk.h"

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
  chunk->FOwner = nullptr;
  std::lock_guard g(FSection);
  FFree.push_back(chunk);
}
