#pragma once
// Items of a connection's send queue: shared memory, shared buffer, stream, file, user tag.
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

class TSharedMemory;

enum class TNetBufferType {
  nbtStream = 0,
  nbtShareMem = 1,
  nbtFile = 2,
  nbtUserTag = 3,
  nbtSharedBuffer = 4,
  nbtHeadShareMem = 5
};

class TNetBufferBase {
 public:
  explicit TNetBufferBase(TNetBufferType t) : FBufferType(t) {}
  TNetBufferBase(const TNetBufferBase&) = delete;
  TNetBufferBase& operator=(const TNetBufferBase&) = delete;
  virtual ~TNetBufferBase() = default;

  TNetBufferType BufferType() const { return FBufferType; }
  /// Bytes still to send.
  virtual int64_t GetSize() const = 0;
  int64_t Size() const { return GetSize(); }
  /// Count bytes have been sent.
  virtual void Extract(uint32_t Count) = 0;
  /// Memory the item holds for the queue's bound (file ranges and tags hold none).
  virtual int64_t QueuedMemory() const { return 0; }

  TNetBufferBase* Next = nullptr;  // the queue's link

 private:
  TNetBufferType FBufferType;
};

/// The first count bytes of a TSharedMemory, from offset 0; holds one reference.
class TNetBufferShareMem final : public TNetBufferBase {
 public:
  TNetBufferShareMem(TSharedMemory* StreamBuf, int64_t count);
  ~TNetBufferShareMem() override;
  int64_t GetSize() const override { return FCount - FSended; }
  void Extract(uint32_t Count) override { FSended += Count; }
  int64_t QueuedMemory() const override { return FCount; }
  const uint8_t* Buf() const;
  TSharedMemory* _ShareMem() const { return FStream; }

 private:
  TSharedMemory* FStream;
  int64_t FCount;
  int64_t FSended = 0;
};

/// A packet's own head bytes (copied) followed by the whole of a shared body (one reference,
/// not copied): one item, sent as two buffers of one gathered send.
class TNetBufferHeadShareMem final : public TNetBufferBase {
 public:
  TNetBufferHeadShareMem(std::string_view Head, TSharedMemory* Body);
  ~TNetBufferHeadShareMem() override;
  int64_t GetSize() const override { return static_cast<int64_t>(FHeadSize) + FBodySize - FSended; }
  void Extract(uint32_t Count) override { FSended += Count; }
  int64_t QueuedMemory() const override { return static_cast<int64_t>(FHeadSize) + FBodySize; }
  /// The head bytes still to send (empty once sent).
  std::string_view HeadLeft() const;
  /// The body bytes still to send.
  const uint8_t* BodyLeft(int64_t& Count) const;

 private:
  static constexpr size_t kInline = 80;
  const uint8_t* HeadBytes() const;
  TSharedMemory* FBody;
  int64_t FBodySize;
  int64_t FSended = 0;
  size_t FHeadSize;
  uint8_t FInline[kInline];
  std::unique_ptr<uint8_t[]> FLongHead;  // a head longer than kInline
};

/// count bytes from Offset of a shared buffer (user pointer); holds one reference.
class TNetBufferSharedBuffer final : public TNetBufferBase {
 public:
  TNetBufferSharedBuffer(const uint8_t* SharedBuffer, int32_t Count, int32_t Offset);
  ~TNetBufferSharedBuffer() override;
  int64_t GetSize() const override { return FCount - FSended; }
  void Extract(uint32_t Count) override { FSended += static_cast<int32_t>(Count); }
  int64_t QueuedMemory() const override { return FCount; }
  const uint8_t* Buf() const { return FBuffer + FOffset + FSended; }

 private:
  const uint8_t* FBuffer;
  int32_t FOffset, FCount, FSended = 0;
};

/// A mark in the queue: the owner's OnUserTag runs when the pump reaches it; a system
/// tag 0 closes the connection there.
class TNetBufferUserTag final : public TNetBufferBase {
 public:
  explicit TNetBufferUserTag(int32_t Tag, bool IsSystem = false)
      : TNetBufferBase(TNetBufferType::nbtUserTag), FUserTag(Tag), FIsSystem(IsSystem) {}
  int64_t GetSize() const override { return 0; }
  void Extract(uint32_t) override {}
  int32_t UserTag() const { return FUserTag; }
  bool IsSystem() const { return FIsSystem; }

 private:
  int32_t FUserTag;
  bool FIsSystem;
};

/// A range of an owned stream, read in 4096-byte blocks.
class TNetBufferStream final : public TNetBufferBase {
 public:
  static constexpr uint32_t kBlock = 4096;
  /// ACount 0: to the end of the stream.
  TNetBufferStream(std::unique_ptr<std::istream> AStream, int64_t AOffset, int64_t ACount);
  int64_t GetSize() const override { return FCount - FCompleted; }
  void Extract(uint32_t Count) override;
  /// The bytes of the last block not yet extracted, else the next block; raises at the end.
  const uint8_t* ReadBuffer(uint32_t& Cnt);

 private:
  std::unique_ptr<std::istream> FStream;
  int64_t FOffset, FCount, FCompleted = 0;
  uint8_t FBuffer[kBlock];
  uint32_t FLastReadBufferCnt = 0, FCntExtractFromLastReadBuffer = 0;
};

/// A range of a file, opened at construction and sent with sendfile.
class TNetBufferFile final : public TNetBufferBase {
 public:
  /// _Count 0: to the end of the file; the range is clamped to the file. Raises when
  /// the file cannot be opened.
  TNetBufferFile(const std::string& F, int64_t _Offset, int64_t _Count);
  /// Exactly Count bytes from Offset of an open file: the item sends from its own duplicate
  /// of Fd (the caller keeps Fd). The caller checked the range; a file that is shorter when
  /// sent ends the send there. Raises when Fd cannot be duplicated.
  TNetBufferFile(int Fd, int64_t Offset, int64_t Count);
  ~TNetBufferFile() override;
  int64_t GetSize() const override { return FCount - FSended; }
  void Extract(uint32_t Count) override { FSended += Count; }
  const std::string& FileName() const { return FFileName; }
  int hFile() const { return FhFile; }
  int64_t Offset() const { return FOffset + FSended; }

 private:
  std::string FFileName;
  int64_t FOffset, FCount = 0, FSended = 0;
  int FhFile = -1;
};
