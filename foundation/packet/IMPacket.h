#pragma once
// TIMPacket: one text packet (command, JSON heads, counted content), reference counted.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "base/SuperObjectEx.h"
#include "packet/TransactionType.h"

class TSharedMemory;
class TSvrNetIoHandler;
class TIMServerPacketIO;
class TIMPacket;

/// Handler of a packet; sender is the connection it came from (or the caller's own source).
using TOnIMPacket = std::function<void(TSvrNetIoHandler* sender, TIMPacket* packet)>;

/// Default bound of a heads line (with its CR LF) and of a packet's content.
constexpr int32_t kDefaultMaxHeadLength = 0x80000;
constexpr int32_t kDefaultMaxContentLength = 0x80000;

class TIMPacket {
 public:
  /// A packet holding one reference; with ContentCreate an empty content stream is made at once.
  explicit TIMPacket(bool ContentCreate = true);
  TIMPacket(const TIMPacket&) = delete;
  TIMPacket& operator=(const TIMPacket&) = delete;
  /// One packet is made and freed per packet read: from the small-block cache.
  static void* operator new(size_t Size);
  static void operator delete(void* Packet, size_t Size);

  /// Atomic increment. Any thread.
  TIMPacket* AddRef();
  /// Atomic decrement; destroys the packet at 0. Any thread. Returns the new count.
  int32_t Release();
  void Free() { Release(); }
  int32_t RefCount() const { return FRefCnt.load(std::memory_order_relaxed); }

  const std::string& Cmd() const { return FCmd; }
  void SetCmd(std::string v) { FCmd = std::move(v); }
  /// The length read from the command line (writing uses the content's real size).
  int32_t Contentlength() const { return FContentLength; }
  void SetContentlength(int32_t v) { FContentLength = v; }
  const std::string& From() const { return FFrom; }
  void SetFrom(std::string v) { FFrom = std::move(v); }
  /// The tag set, or else the GUID of the connection the packet came from.
  std::string IOTag() const;
  void SetIOTag(std::string v) { FIOTag = std::move(v); }
  TIMServerPacketIO* IOHandler() const { return FIOHandler; }
  void SetIOHandler(TIMServerPacketIO* v) { FIOHandler = v; }

  /// The content stream, created empty on first use.
  TSharedMemory* Content();
  bool HasContent() const { return FContent != nullptr; }
  /// Replaces the content; the packet adopts the caller's reference (nullptr leaves none).
  void SetContent(TSharedMemory* stream);
  int32_t GetContentSize() const;
  /// Releases the content and leaves none.
  void ResetContent();
  /// The content with one extra reference for the caller (nullptr when none).
  TSharedMemory* IOUserContent();

  /// The heads object, created empty on first use.
  TJson& Heads();
  /// The heads or nullptr when there are none.
  const TJson* HeadsObject() const;
  bool HeadsIsValid() const { return FHeadsPending.load(std::memory_order_acquire) || FHeads.is_object(); }
  /// Takes text as the heads; empty text, bad JSON or anything but an object leaves no heads.
  /// Plain heads text (see HeadsInPlace.h) is kept and parsed on the first access of the tree.
  void SetHeadsText(std::string_view text);
  /// The plain heads text while its tree has not been built; empty otherwise.
  std::string_view HeadsText() const {
    return FHeadsPending.load(std::memory_order_acquire) ? std::string_view(FHeadsText) : std::string_view();
  }
  void SetHeads(TJson heads);
  /// The heads line: compact pure-ASCII JSON ("{}" when there were none, which creates them).
  std::string HeadsAsString();

  /// Replaces content of at least MinCompressSize bytes by its zlib stream and marks it "ZIP".
  void CompressContent(int64_t MinCompressSize);
  /// Inflates "ZIP" content to at most MaxSize bytes and empties that head.
  /// False (content unchanged) when the stream is broken or inflates past MaxSize.
  bool CompressCheckWhenRead(int64_t MaxSize = kDefaultMaxContentLength);

  /// The whole packet as text when it has no content; empty text otherwise.
  std::string PacketToString();
  /// Command line (with the content's size), heads line, content from position 0.
  void WriteToStream(TSharedMemory& s);

  TNetTransactionType TransatcionType() const;
  void SetTransatcionType(TNetTransactionType v);
  std::string TransactionID() const;
  void SetTransactionID(const std::string& v);
  TJson TransactionContentObject() const;
  void SetTransactionContentObject(const TJson& v);

 private:
  ~TIMPacket();
  /// Builds the tree of kept heads text. Readers on several threads may race to it: one builds
  /// under a lock, the text stays until a setter or Heads() changes the packet.
  void BuildHeads() const;

  mutable TJson FHeads;
  mutable std::string FHeadsText;
  mutable std::atomic<bool> FHeadsPending{false};
  std::string FCmd;
  int32_t FContentLength = 0;
  TSharedMemory* FContent = nullptr;
  std::atomic<int32_t> FRefCnt{1};
  TIMServerPacketIO* FIOHandler = nullptr;
  std::string FFrom;
  std::string FIOTag;
};
