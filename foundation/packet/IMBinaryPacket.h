#pragma once
// TIMBinaryPacket: a command number with a head block and a content block, reference counted.
// Frame: three little-endian int32 (Cmd, HeadLength, ContentLength), head bytes, content bytes.
#include <atomic>
#include <cstdint>
#include <functional>

class TSharedMemory;
class TSvrNetIoHandler;
class TIMBinaryPacketIO;
class TIMBinaryPacket;

using TOnIMBinaryPacket = std::function<void(TSvrNetIoHandler* sender, TIMBinaryPacket* Packet)>;

constexpr int32_t kBinaryHeaderSize = 12;
/// Largest head an untrusted peer may send (no content allowed).
constexpr int32_t kUntrustedMaxHeadLength = 8096;
/// Default cap of a whole frame from a trusted peer.
constexpr int64_t kDefaultMaxTrustedFrameSize = 64ll * 1024 * 1024;

class TIMBinaryPacket {
 public:
  /// Empty head and content, one reference.
  TIMBinaryPacket();
  TIMBinaryPacket(const TIMBinaryPacket&) = delete;
  TIMBinaryPacket& operator=(const TIMBinaryPacket&) = delete;

  /// Atomic increment. Any thread.
  TIMBinaryPacket* AddRef();
  /// Atomic decrement; destroyed at 0. Any thread. Returns the new count.
  int32_t Realse();
  int32_t Release() { return Realse(); }
  void Free() { Realse(); }
  int32_t RefCount() const { return FRefCnt.load(std::memory_order_relaxed); }

  int32_t Cmd() const { return FCmd; }
  void SetCmd(int32_t v) { FCmd = v; }
  int32_t HeadLength() const { return FHeadLength; }
  void SetHeadLength(int32_t v) { FHeadLength = v; }
  int32_t ContentLength() const { return FContentLength; }
  void SetContentLength(int32_t v) { FContentLength = v; }
  TSharedMemory* Head() const { return FHead; }
  TSharedMemory* Content() const { return FContent; }
  /// Takes over the caller's reference of stream (nullptr gives a new empty stream).
  void SetContent(TSharedMemory* stream);
  TIMBinaryPacketIO* IO() const { return FIO; }
  void SetIO(TIMBinaryPacketIO* io) { FIO = io; }
  int32_t UserTag() const { return FUerTag; }
  void SetUserTag(int32_t v) { FUerTag = v; }

  /// Sets both lengths from the streams' sizes, then writes header, head and content.
  void WriteToStream(TSharedMemory& s);

 private:
  ~TIMBinaryPacket();

  int32_t FCmd = 0;
  int32_t FHeadLength = 0;
  int32_t FContentLength = 0;
  TSharedMemory* FHead;
  TSharedMemory* FContent;
  std::atomic<int32_t> FRefCnt{1};
  TIMBinaryPacketIO* FIO = nullptr;
  int32_t FUerTag = 0;
};

/// The three header fields of a frame.
struct TBinaryFrameHeader {
  int32_t Cmd = 0;
  int32_t HeadLength = 0;
  int32_t ContentLength = 0;
};

TBinaryFrameHeader DecodeBinaryHeader(const uint8_t* p);
void EncodeBinaryHeader(const TBinaryFrameHeader& h, uint8_t* p);
/// Whether a connection accepts a frame with this header: untrusted only head-only frames of
/// 0..8096 bytes; trusted any non-negative lengths whose frame fits MaxTrustedFrame; never
/// HeadLength 0 with content.
bool BinaryHeaderAcceptable(const TBinaryFrameHeader& h, bool Trusty, int64_t MaxTrustedFrame);

/// The packet of a stream holding exactly one frame; nullptr for any other stream.
/// The caller owns the returned reference.
TIMBinaryPacket* ParseBinaryPacket(TSharedMemory& Stream);
