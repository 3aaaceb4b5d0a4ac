#pragma once
// TIMPacketParser: incremental framing of text packets over a byte stream. Holds no socket.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "packet/IMPacket.h"
#include "packet/PacketText.h"
#include "sys/RefCounted.h"

/// Called with the command and its length; may lower or raise MaxHeadsLength, or refuse with Pass = false.
using TOnIMPacketCommandCheck = std::function<void(const std::string& Cmd, int32_t DataLen, int32_t& MaxHeadsLength, bool& Pass)>;

/// Takes a packet's content bytes as they arrive instead of its content stream.
using TContentSink = std::function<void(const uint8_t* Data, size_t Len)>;

enum class TIMParseStatus {
  NeedMore,    // all input consumed, the packet is not complete
  HeadsReady,  // command and heads are in; the owner decides, then calls ContinueContent
  Complete,    // TakePacket gives the packet
  Bad          // malformed or over a limit: close the connection
};

class TIMPacketParser {
 public:
  enum class TState { Idle, CommandLine, HeadsLine, HeadsReady, Content, Done, Failed };

  int32_t MaxCommandLine = kMaxCommandLineLength;
  int32_t DefaultMaxHeadLength = kDefaultMaxHeadLength;
  int32_t DefaultMaxContentLength = kDefaultMaxContentLength;
  /// False: "ZIP" content is left as it came, for the owner to inflate.
  bool Inflate = true;
  TOnIMPacketCommandCheck OnCommandCheck;

  TIMPacketParser();
  /// Starts a new packet (the previous one, if not taken, is dropped).
  void Begin(TIMPacket* packet = nullptr);
  /// Drops the packet being read and goes idle.
  void Reset();
  /// Consumes bytes of data up to the next stop; Used tells how many.
  TIMParseStatus Feed(const uint8_t* data, size_t len, size_t& Used);
  /// After HeadsReady: goes on with the content. Complete for length 0, NeedMore to read it,
  /// Bad when the length is above DefaultMaxContentLength.
  TIMParseStatus ContinueContent();
  /// At HeadsReady, before ContinueContent: the current packet's content goes to Sink as it
  /// arrives (the packet keeps no content, nothing is inflated, and DefaultMaxContentLength
  /// does not apply: the owner bounded the length). Cleared by Begin and Reset.
  void SetContentSink(TContentSink Sink) { FSink = std::move(Sink); }
  bool HasContentSink() const { return static_cast<bool>(FSink); }
  /// The finished (or current) packet; the parser lets go of it.
  TRef<TIMPacket> TakePacket();
  TIMPacket* Packet() const { return FPacket.get(); }
  TState State() const { return FState; }
  /// Content bytes still expected while in Content.
  int64_t ContentRemaining() const { return FContentLength - FContentDone; }

 private:
  TIMParseStatus FeedLine(const uint8_t* data, size_t len, size_t& Used, int32_t max, bool& done);
  TIMParseStatus Finish();
  TIMParseStatus Fail();

  /// A line buffer up to this size stays for the next packet; a longer one is freed.
  static constexpr size_t kKeptLineCapacity = 256;

  TState FState = TState::Idle;
  TRef<TIMPacket> FPacket;
  TContentSink FSink;
  std::string FLine;
  int32_t FLineMax = 0;
  int32_t FContentLength = 0;
  int64_t FContentDone = 0;
};

/// Convenience for tests and fuzzing: feeds data whole and continues through every heads stop.
/// Calls OnPacket for each packet; returns false at the first Bad.
bool ParseIMPacketStream(TIMPacketParser& parser, const uint8_t* data, size_t len,
                         const std::function<void(TIMPacket*)>& OnPacket);
