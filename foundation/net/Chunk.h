#pragma once
// TChunck: one 4096-byte receive block; pooled blocks go back to their pool.
#include <array>
#include <cstdint>

class TChunkPool;
class TChunkedBuffer;

class TChunck {
 public:
  static constexpr uint32_t kSize = 4096;

  TChunck(TChunkPool* Pool, TChunkedBuffer* Owner) : FPool(Pool), FOwner(Owner) {}
  TChunck(const TChunck&) = delete;
  TChunck& operator=(const TChunck&) = delete;

  /// count bytes were written at Buf; raises past the block's end.
  void Add(uint32_t count);
  /// count bytes were consumed from Data; an emptied chunk is free again as a whole.
  void Extract(uint32_t count);
  /// A pooled chunk returns to its pool, an unpooled one is destroyed.
  void Free();

  uint32_t BufSize() const { return kSize - FAvailabled; }
  uint8_t* Buf() { return FAvailabled < kSize ? FBuf.data() + FAvailabled : nullptr; }
  uint32_t DataSize() const { return FAvailabled - FReaded; }
  uint8_t* Data() { return FReaded < FAvailabled ? FBuf.data() + FReaded : nullptr; }
  bool Pooled() const { return FPool != nullptr; }

 private:
  friend class TChunkPool;
  uint32_t FAvailabled = 0;
  uint32_t FReaded = 0;
  TChunkPool* FPool;  // nil for an unpooled chunk
  TChunkedBuffer* FOwner;
  std::array<uint8_t, kSize> FBuf;
};
