#pragma once
// The items of a connection's send queue and the queue itself. Items go out in queue order;
// a user tag is a marker whose event fires when it reaches the head.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "console/net/Stream.h"

class TSharedMemory;

namespace corlane {

enum class TNetBufferType { nbtStream, nbtShareMem, nbtFile, nbtUserTag, nbtSharedBuffer };

class TNetBufferBase {
 public:
  explicit TNetBufferBase(TNetBufferType t) : FBufferType(t) {}
  virtual ~TNetBufferBase() = default;
  TNetBufferBase(const TNetBufferBase&) = delete;
  TNetBufferBase& operator=(const TNetBufferBase&) = delete;

  TNetBufferType BufferType() const { return FBufferType; }
  /// Bytes still to send.
  virtual int64_t Size() const = 0;
  /// Count bytes were sent.
  virtual void Extract(int64_t Count) = 0;

 private:
  TNetBufferType FBufferType;
};

/// A stream range, read in 65536-byte pieces; the item owns the stream.
class TNetBufferStream : public TNetBufferBase {
 public:
  static constexpr uint32_t kReadBufferSize = 65536;
  /// ACount 0: the rest of the stream from AOffset. Takes ownership of AStream.
  TNetBufferStream(std::unique_ptr<TStream> AStream, int64_t AOffset, int64_t ACount);
  int64_t Size() const override { return FCount - FCompleted; }
  void Extract(int64_t Count) override;
  /// The bytes not yet sent of the last piece read, or the next piece; raises
  /// "TNetBufferStream.ReadBuffer File Eof" when nothing is left.
  const uint8_t* ReadBuffer(uint32_t& Cnt);
  TStream* Stream() const { return FStream.get(); }
  /// Gives the stream up: the item no longer frees it.
  std::unique_ptr<TStream> ExtractStream() { return std::move(FStream); }
  int64_t RawOffset() const { return FOffset; }
  int64_t RawCount() const { return FCount; }

 private:
  std::unique_ptr<TStream> FStream;
  int64_t FOffset;
  int64_t FCount;
  int64_t FCompleted = 0;
  std::unique_ptr<uint8_t[]> FBuffer;
  uint32_t FLastReadBufferCnt = 0;
  uint32_t FCntExtractFromLastReadBuffer = 0;
};

/// Shared memory sent in place; holds one reference.
class TNetBufferShareMem : public TNetBufferBase {
 public:
  /// count <= 0: the whole size, else the smaller of count and the size.
  TNetBufferShareMem(TSharedMemory* StreamBuf, int64_t count);
  ~TNetBufferShareMem() override;
  int64_t Size() const override { return FCount - FSended; }
  void Extract(int64_t Count) override { FSended += Count; }
  const uint8_t* Buf() const;
  TSharedMemory* _ShareMem() const { return FStream; }
  int64_t RawCount() const { return FCount; }

 private:
  TSharedMemory* FStream;
  int64_t FCount;
  int64_t FSended = 0;
};

/// A range of a TSharedBuffer (its user pointer); holds one reference.
class TNetBufferSharedBuffer : public TNetBufferBase {
 public:
  TNetBufferSharedBuffer(const void* SharedBuffer, int32_t Count, int32_t Offset);
  ~TNetBufferSharedBuffer() override;
  int64_t Size() const override { return FCount - FSended; }
  void Extract(int64_t Count) override { FSended += static_cast<int32_t>(Count); }
  const uint8_t* Buf() const { return static_cast<const uint8_t*>(FBuffer) + FOffset + FSended; }

 private:
  const void* FBuffer;
  int32_t FOffset;
  int32_t FCount;
  int32_t FSended = 0;
};

/// A file range sent by the system (sendfile); the item owns the open file.
class TNetBufferFile : public TNetBufferBase {
 public:
  /// _Count 0: the rest of the file from _Offset. Raises when the file cannot be opened.
  TNetBufferFile(const std::string& F, int64_t _Offset, int64_t _Count);
  ~TNetBufferFile() override;
  int64_t Size() const override { return FCount - FSended; }
  void Extract(int64_t Count) override { FSended += Count; }
  const std::string& FileName() const { return FFileName; }
  int hFile() const { return FhFile; }
  int64_t Offset() const { return FOffset + FSended; }
  int64_t Count() const { return FCount; }

 private:
  std::string FFileName;
  int64_t FOffset;
  int64_t FCount;
  int64_t FSended = 0;
  int FhFile = -1;
};

/// A marker in the queue; a system marker with tag 0 closes the connection.
class TNetBufferUserTag : public TNetBufferBase {
 public:
  explicit TNetBufferUserTag(int32_t Tag, bool IsSystem = false)
      : TNetBufferBase(TNetBufferType::nbtUserTag), FUserTag(Tag), FIsSystem(IsSystem) {}
  int64_t Size() const override { return 0; }
  void Extract(int64_t) override {}
  int32_t UserTag() const { return FUserTag; }
  bool IsSystem() const { return FIsSystem; }

 private:
  int32_t FUserTag;
  bool FIsSystem;
};

/// The queue; owns its items. Used under its connection's lock.
class TNetBuffers {
 public:
  void AddBuffer(std::unique_ptr<TNetBufferBase> Item) { FBuffers.push_back(std::move(Item)); }
  void InsertBufferToFirst(std::unique_ptr<TNetBufferBase> Item) { FBuffers.push_front(std::move(Item)); }
  /// The head, or nil.
  TNetBufferBase* Current() const { return FBuffers.empty() ? nullptr : FBuffers.front().get(); }
  /// Removes and frees the head.
  void DelCurrent() {
    if (!FBuffers.empty()) FBuffers.pop_front();
  }
  void Clear() { FBuffers.clear(); }
  size_t BufferCount() const { return FBuffers.size(); }
  int64_t TotalSize() const;
  /// Item i, or nil out of range.
  TNetBufferBase* GetBuffer(size_t i) const { return i < FBuffers.size() ? FBuffers[i].get() : nullptr; }

 private:
  std::deque<std::unique_ptr<TNetBufferBase>> FBuffers;
};

}  // namespace corlane
