#pragma once
// TSharedMemory: a growable in-memory stream with an atomic reference count.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TSharedMemory {
 public:
  /// A new empty stream holding one reference.
  TSharedMemory();
  TSharedMemory(const TSharedMemory&) = delete;
  TSharedMemory& operator=(const TSharedMemory&) = delete;

  /// Atomic increment; returns this. Any thread.
  TSharedMemory* AddRef();
  /// Atomic decrement; destroys the stream at 0. Any thread.
  void Release();
  void Free() { Release(); }
  int32_t RefCount() const { return FRefCnt.load(std::memory_order_relaxed); }

  // Stream interface (one user at a time).
  size_t Write(const void* data, size_t len);
  size_t Write(std::string_view s) { return Write(s.data(), s.size()); }
  size_t Read(void* data, size_t len);
  int64_t Seek(int64_t offset, int origin);  // origin: 0 begin, 1 current, 2 end
  int64_t Position() const { return FPosition; }
  void SetPosition(int64_t p);
  int64_t Size() const { return static_cast<int64_t>(FData.size()); }
  void SetSize(int64_t n);
  void Clear();
  int64_t Remaining() const { return Size() - FPosition; }
  uint8_t* Memory() { return FData.data(); }
  const uint8_t* Memory() const { return FData.data(); }
  std::string_view View() const { return {reinterpret_cast<const char*>(FData.data()), FData.size()}; }
  std::string ToString() const { return std::string(View()); }

  int32_t Tag = 0;
  std::string StrTag;

  /// Checks the count; logs and asserts in debug builds when references remain.
  ~TSharedMemory();

 private:
  std::atomic<int32_t> FRefCnt{1};
  std::vector<uint8_t> FData;
  int64_t FPosition = 0;
};

/// Convenience: a new stream filled with bytes (position 0).
TSharedMemory* NewSharedMemory(std::string_view bytes);
