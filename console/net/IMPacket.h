#pragma once
// The console's TIMPacket: one text packet (command, JSON heads, content), reference counted.
// Same wire format as the server's class of this name; the two never meet in one program.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/SuperObjectEx.h"
#include "console/net/Stream.h"
#include "packet/TransactionType.h"

class TSharedMemory;

namespace corlane {

class TFileStream;
class TIMPacket;

/// (sender, the packet or nil).
using TOnIMPacketEvent = std::function<void(void* sender, TIMPacket* Packet)>;

class TIMPacket {
 public:
  /// One reference, an empty TSharedMemory content.
  TIMPacket();
  TIMPacket(const TIMPacket&) = delete;
  TIMPacket& operator=(const TIMPacket&) = delete;

  /// Atomic; nil-safe; the new count. Any thread.
  static int32_t AddRef(TIMPacket* P);
  TIMPacket* AddRef() {
    AddRef(this);
    return this;
  }
  /// Atomic; destroys the packet at 0. Any thread.
  int32_t Release();
  /// Release when not nil.
  static void Free(TIMPacket* P) {
    if (P) P->Release();
  }
  int32_t RefCount() const { return FRefCnt.load(); }

  const std::string& Cmd() const { return FCmd; }
  void SetCmd(std::string v) { FCmd = std::move(v); }
  /// The length read from the command line.
  int64_t ContentLength() const { return FContentLength; }
  void SetContentLength(int64_t v) { FContentLength = v; }

  /// The heads object, created empty on first use.
  TJson& Heads();
  /// The heads, or nil when there are none.
  const TJson* HeadObj() const { return FHeads.is_object() ? &FHeads : nullptr; }
  bool HeadsIsValid() const { return FHeads.is_object(); }
  /// Parses text as the heads; empty or invalid text (or nesting deeper than 64) leaves none.
  void SetHeadsText(std::string_view Text);
  void SetHeads(TJson AHeads);
  /// Compact pure-ASCII heads ("{}" when there were none, which also creates them).
  std::string HeadsAsString();

  /// The content when it is shared memory; a new empty one when the packet has no content.
  /// Nil when the content is another stream.
  TSharedMemory* Content();
  /// The content when it is another stream (a file), else nil.
  TStream* ContentStream() const { return FStream.get(); }
  bool HasContent() const { return FShared || FStream; }
  int64_t ContentSize() const;
  /// Replaces the content; the packet adopts the caller's reference (nil: none).
  void SetContent(TSharedMemory* Stream);
  void SetContentStream(std::unique_ptr<TStream> Stream);
  /// The other stream, now the caller's; the packet keeps no content.
  std::unique_ptr<TStream> TakeContentStream();
  /// Releases shared memory, frees another stream; leaves none.
  void FreeContent();

  /// The whole packet as text when it has no content, else empty text.
  std::string PacketToString();
  /// {"cmd": Cmd, "heads": heads}.
  TJson PacketToSuperObject();
  /// The heads object itself (created when missing).
  TJson& PacketHeadToSuperObject() { return Heads(); }

  /// Sends the content from a file range instead: opens the file for reading (kept open until
  /// the packet goes); count 0: the rest from offset. False when it cannot be opened.
  bool SetWriteContentAsFile(const std::string& AFileName, int64_t offset, int64_t count);
  bool WriteContentIsFile() const { return FWriteContentIsFile; }
  const std::string& WriteContentFile() const { return FWriteContentFile; }
  int64_t WriteContentFileOffset() const { return FWriteContentFileOffset; }
  int64_t WriteContentFileCount() const { return FWriteContentFileCount; }

  /// The packet in wire form; with AutoCompress, content above 2048 bytes is first
  /// compressed (best level) and marked "ZIP".
  void WriteToStream(TSharedMemory& S);
  bool AutoCompress = false;

  TNetTransactionType TransactionType() const;
  void SetTransactionType(TNetTransactionType v);
  std::string TransactionID() const;
  void SetTransactionID(const std::string& v);
  TJson TransactionContentObject() const;
  void SetTransactionContentObject(const TJson& v);

  /// Packets alive in the process (for leak checks). Any thread.
  static int64_t LiveCount();

 private:
  ~TIMPacket();

  std::atomic<int32_t> FRefCnt{1};
  std::string FCmd;
  int64_t FContentLength = 0;
  TJson FHeads;
  TSharedMemory* FShared = nullptr;
  std::unique_ptr<TStream> FStream;
  bool FWriteContentIsFile = false;
  std::string FWriteContentFile;
  int64_t FWriteContentFileCount = 0;
  int64_t FWriteContentFileOffset = 0;
  std::unique_ptr<TFileStream> FWirteContentFileStream;
};

}  // namespace corlane
