#pragma once
// TBinaryFrameParser: incremental framing of binary packets over a byte stream. Holds no socket.
#include <cstddef>
#include <cstdint>

#include "packet/IMBinaryPacket.h"
#include "sys/RefCounted.h"

enum class TBinaryParseStatus { NeedMore, Complete, Bad };

class TBinaryFrameParser {
 public:
  enum class TState { Idle, Command, Head, Content, Done, Failed };

  bool Trusty = false;
  int64_t MaxTrustedFrame = kDefaultMaxTrustedFrameSize;

  /// Starts a new frame.
  void Begin();
  /// Consumes bytes up to the end of the frame; Used tells how many.
  TBinaryParseStatus Feed(const uint8_t* data, size_t len, size_t& Used);
  /// The finished frame; the parser lets go of it.
  TRef<TIMBinaryPacket> TakePacket();
  TState State() const { return FState; }

 private:
  TBinaryParseStatus Fail();
  TState FState = TState::Idle;
  TRef<TIMBinaryPacket> FPacket;
  uint8_t FCmdData[kBinaryHeaderSize] = {};
  int64_t FDone = 0;
};
