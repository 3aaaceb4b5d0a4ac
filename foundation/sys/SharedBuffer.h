#pragma once
// TSharedBuffer: a raw block with an 8-byte header (the owning object) and an atomic reference count.
// Users hold the address just past the header (the user pointer).
#include <atomic>
#include <cstdint>
#include <string>

class TSharedBuffer {
 public:
  explicit TSharedBuffer(int32_t size);
  TSharedBuffer(const TSharedBuffer&) = delete;
  TSharedBuffer& operator=(const TSharedBuffer&) = delete;

  void AddRef();
  void Release();
  void Free() { Release(); }
  int32_t RefCount() const { return FRefCnt.load(std::memory_order_relaxed); }
  int32_t Size() const { return FbufferLen; }
  /// The data, 8 bytes past the block's start.
  uint8_t* buffer() const { return FBuffer + 8; }

  // Class operations on user pointers; nil is ignored.
  static uint8_t* GetSharedBuffer(int32_t count);
  static void UseSharedBuffer(const void* buffer);
  static void FreeSharedBuffer(const void* buffer);
  static int32_t GetSharedBufferLength(const void* buffer);
  static TSharedBuffer* FromUserPointer(const void* buffer);

  int32_t Tag = 0;
  std::string StrTag;

  ~TSharedBuffer();

 private:
  std::atomic<int32_t> FRefCnt{1};
  uint8_t* FBuffer;
  int32_t FbufferLen;
};

void SharedBufferAddRef(const void* buffer);
void SharedBufferRelease(const void* buffer);
int32_t SharedBufferSize(const void* buffer);
