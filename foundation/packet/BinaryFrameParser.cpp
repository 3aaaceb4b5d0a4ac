/*
 * A state machine that gathers the header in FCmdData, then copies head and content straight into
 * the packet's own buffers. The order is Begin, Feed until Complete, TakePacket, then Begin again
 * for the next frame. FDone counts the bytes of the current part only and returns to 0 between
 * parts, so a frame may arrive in pieces of any size.
 */
#include "packet/BinaryFrameParser.h"

#include <cstring>

#include "sys/SharedMemory.h"

void TBinaryFrameParser::Begin() {
  FPacket = TRef<TIMBinaryPacket>::Adopt(new TIMBinaryPacket());
  FDone = 0;
  FState = TState::Command;
}

// Failed lasts until the next Begin; until then Feed consumes nothing and answers Bad.
TBinaryParseStatus TBinaryFrameParser::Fail() {
  FState = TState::Failed;
  return TBinaryParseStatus::Bad;
}

TBinaryParseStatus TBinaryFrameParser::Feed(const uint8_t* data, size_t len, size_t& Used) {
  Used = 0;
  for (;;) {
    switch (FState) {
      case TState::Idle:
      case TState::Done:
        return TBinaryParseStatus::Complete;
      case TState::Failed:
        return TBinaryParseStatus::Bad;
      case TState::Command: {
        size_t n = std::min<size_t>(len - Used, kBinaryHeaderSize - FDone);
        std::memcpy(FCmdData + FDone, data + Used, n);
        FDone += n;
        Used += n;
        if (FDone < kBinaryHeaderSize) return TBinaryParseStatus::NeedMore;
        TBinaryFrameHeader h = DecodeBinaryHeader(FCmdData);
        // Checked before any SetSize, so a refused length never leads to an allocation.
        if (!BinaryHeaderAcceptable(h, Trusty, MaxTrustedFrame)) return Fail();
        FPacket->SetCmd(h.Cmd);
        FPacket->SetHeadLength(h.HeadLength);
        FPacket->SetContentLength(h.ContentLength);
        FDone = 0;
        if (h.HeadLength == 0) {
          FState = TState::Done;
          return TBinaryParseStatus::Complete;
        }
        FPacket->Head()->SetSize(h.HeadLength);
        FState = TState::Head;
        break;
      }
      case TState::Head:
      case TState::Content: {
        bool head = FState == TState::Head;
        TSharedMemory* s = head ? FPacket->Head() : FPacket->Content();
        int64_t want = (head ? FPacket->HeadLength() : FPacket->ContentLength()) - FDone;
        // Takes no more than this part lacks, leaving later bytes to the caller. With a head of 10
        // and a content of 5, a piece of 8 gives NeedMore; a next piece of 10 fills 2 and 5, so
        // Used is 7.
        size_t n = std::min<size_t>(len - Used, static_cast<size_t>(want));
        if (n > 0) std::memcpy(s->Memory() + FDone, data + Used, n);
        FDone += n;
        Used += n;
        if (FDone < (head ? FPacket->HeadLength() : FPacket->ContentLength())) return TBinaryParseStatus::NeedMore;
        FDone = 0;
        if (head && FPacket->ContentLength() > 0) {
          FPacket->Content()->SetSize(FPacket->ContentLength());
          FState = TState::Content;
          break;
        }
        FState = TState::Done;
        return TBinaryParseStatus::Complete;
      }
    }
  }
}

// Call after Complete, when the packet is whole; the move leaves the parser without one until
// Begin.
TRef<TIMBinaryPacket> TBinaryFrameParser::TakePacket() {
  if (FState == TState::Done) FState = TState::Idle;
  return std::move(FPacket);
}
