/*
 * Moves a chunk's write and read marks, passes each change to the owning buffer's size, and ends
 * with a return to the pool or deletion.
 */
#include "net/Chunk.h"

#include "log/SysLog.h"
#include "net/ChunkPool.h"
#include "net/ChunkedBuffer.h"

void TChunck::Add(uint32_t count) {
  // Comparing with the space left keeps a huge count from wrapping: with 4000 bytes filled, 96
  // passes and 97 raises.
  if (count > kSize - FAvailabled) RaiseError("Chunk Add OverFlow Buf Size");
  FAvailabled += count;
  if (FOwner) FOwner->AdjustSize(static_cast<int64_t>(count));
}

void TChunck::Extract(uint32_t count) {
  if (count > FAvailabled - FReaded) RaiseError("Chunk Extract OverFlow Data Size");
  FReaded += count;
  if (FOwner) FOwner->AdjustSize(-static_cast<int64_t>(count));
  if (FReaded == FAvailabled) FReaded = FAvailabled = 0;
}

void TChunck::Free() {
  if (FPool)
    FPool->Push(this);
  else
    delete this;
}
