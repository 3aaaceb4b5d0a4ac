/*
 * Cuts a byte stream, split at arbitrary points, into packets with a state machine that keeps its
 * progress between calls. Begin arms it; Feed collects the command line, then the heads, and stops
 * until ContinueContent lets the content through. Later Feed calls move content bytes into the
 * packet or the sink until Finish ends it, and TakePacket hands it over. A failure sticks: Feed
 * answers Bad until Begin or Reset.
 */
#include "packet/IMPacketParser.h"

#include <cstring>

#include "packet/PacketText.h"
#include "sys/SharedMemory.h"

TIMPacketParser::TIMPacketParser() = default;

void TIMPacketParser::Begin(TIMPacket* packet) {
  // A caller's packet gets a reference of the parser's own, so the caller still releases its own;
  // a new packet's first reference is taken over.
  FPacket = packet ? TRef<TIMPacket>::Share(packet) : TRef<TIMPacket>::Adopt(new TIMPacket(true));
  FLine.clear();
  FLineMax = MaxCommandLine;
  FContentLength = 0;
  FContentDone = 0;
  FSink = nullptr;
  FState = TState::CommandLine;
}

void TIMPacketParser::Reset() {
  FPacket.reset();
  FSink = nullptr;
  FLine.clear();
  FState = TState::Idle;
}

TIMParseStatus TIMPacketParser::Fail() {
  FState = TState::Failed;
  return TIMParseStatus::Bad;
}

// Collects one line ended by CR LF; more than max bytes (CR LF included) fails.
TIMParseStatus TIMPacketParser::FeedLine(const uint8_t* data, size_t len, size_t& Used, int32_t max, bool& done) {
  done = false;
  size_t room = static_cast<size_t>(max) - FLine.size();  // FLine.size() <= max always
  // Scans one byte past the room so that an overlong line shows. With max 512 and 500 bytes held,
  // 13 bytes without CR LF make 513 and fail, while 12 are kept.
  size_t scan = len < room + 1 ? len : room + 1;
  const uint8_t* p = data;
  const uint8_t* end = data + scan;
  while (p < end) {
    const uint8_t* lf = static_cast<const uint8_t*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (!lf) break;
    // The CR may have ended the previous call's data, so an LF in first place looks at the kept
    // text. An LF without CR is part of the line.
    bool crBefore = lf > data ? lf[-1] == '\r' : (!FLine.empty() && FLine.back() == '\r');
    if (crBefore) {
      size_t take = static_cast<size_t>(lf - data) + 1;
      if (FLine.size() + take > static_cast<size_t>(max)) return Fail();
      FLine.append(reinterpret_cast<const char*>(data), take);
      FLine.resize(FLine.size() - 2);
      Used += take;
      done = true;
      return TIMParseStatus::NeedMore;
    }
    p = lf + 1;
  }
  if (FLine.size() + scan > static_cast<size_t>(max)) return Fail();
  FLine.append(reinterpret_cast<const char*>(data), scan);
  Used += scan;
  return TIMParseStatus::NeedMore;
}

TIMParseStatus TIMPacketParser::Feed(const uint8_t* data, size_t len, size_t& Used) {
  Used = 0;
  for (;;) {
    switch (FState) {
      case TState::Idle:
      case TState::Done:
        return TIMParseStatus::Complete;
      case TState::Failed:
        return TIMParseStatus::Bad;
      case TState::HeadsReady:
        return TIMParseStatus::HeadsReady;
      case TState::CommandLine:
      case TState::HeadsLine: {
        // Every pass that needs bytes ends here once the input is used up; the kept line and state
        // carry over.
        if (Used == len) return TIMParseStatus::NeedMore;
        bool done = false;
        if (FeedLine(data + Used, len - Used, Used, FLineMax, done) == TIMParseStatus::Bad) return Fail();
        if (!done) return TIMParseStatus::NeedMore;
        if (FState == TState::CommandLine) {
          std::string cmd;
          int32_t length = 0;
          if (!ParseCommandLine(FLine, cmd, length)) return Fail();
          int32_t maxHeads = DefaultMaxHeadLength;
          bool pass = true;
          if (OnCommandCheck) OnCommandCheck(cmd, length, maxHeads, pass);
          // Three bytes is the shortest useful line: one character and CR LF.
          if (!pass || maxHeads < 3) return Fail();
          FPacket->SetCmd(std::move(cmd));
          FPacket->SetContentlength(length);
          FContentLength = length;
          FLineMax = maxHeads;
          FLine.clear();
          FState = TState::HeadsLine;
        } else {
          if (FLine.empty()) return Fail();
          FPacket->SetHeadsText(FLine);
          FLine.clear();
          if (FLine.capacity() > kKeptLineCapacity) FLine.shrink_to_fit();
          // SetHeadsText leaves no heads for bad JSON or a non-object, so this is where such
          // packets are refused.
          if (!FPacket->HeadsIsValid()) return Fail();
          FState = TState::HeadsReady;
          // Bytes after the heads stay unconsumed; the caller must offer them again from Used on.
          return TIMParseStatus::HeadsReady;
        }
        break;
      }
      case TState::Content: {
        size_t want = static_cast<size_t>(FContentLength - FContentDone);
        // Never takes bytes of the next packet: with length 5, 3 done and 10 bytes offered, 2 are
        // taken and 8 stay with the caller.
        size_t n = len - Used < want ? len - Used : want;
        if (n > 0) {
          if (FSink)
            FSink(data + Used, n);
          else
            std::memcpy(FPacket->Content()->Memory() + FContentDone, data + Used, n);
          FContentDone += n;
          Used += n;
        }
        if (FContentDone < FContentLength) return TIMParseStatus::NeedMore;
        return Finish();
      }
    }
  }
}

TIMParseStatus TIMPacketParser::ContinueContent() {
  if (FState != TState::HeadsReady) return FState == TState::Failed ? TIMParseStatus::Bad : TIMParseStatus::NeedMore;
  // Checked before SetSize, so an excessive declared length allocates nothing. A sink stores
  // nothing here and skips the limit.
  if (!FSink && FContentLength > DefaultMaxContentLength) return Fail();
  // Without content there are no more bytes to wait for; entering Content would hold the packet
  // back until the next one arrives.
  if (FContentLength == 0) return Finish();
  if (FSink) {
    FState = TState::Content;
    return TIMParseStatus::NeedMore;
  }
  TSharedMemory* c = FPacket->Content();
  // Sized in full now because Feed copies straight into this memory at FContentDone.
  c->SetSize(FContentLength);
  c->SetPosition(0);
  FState = TState::Content;
  return TIMParseStatus::NeedMore;
}

TIMParseStatus TIMPacketParser::Finish() {
  if (FSink) {
    FSink = nullptr;  // what it holds (an open file) goes with the last byte
    FState = TState::Done;
    return TIMParseStatus::Complete;
  }
  // The limit applies again to the inflated size, since a small "ZIP" content can grow far beyond
  // its declared length.
  if (Inflate && !FPacket->CompressCheckWhenRead(DefaultMaxContentLength)) return Fail();
  if (FPacket->HasContent()) FPacket->Content()->SetPosition(0);
  FState = TState::Done;
  return TIMParseStatus::Complete;
}

TRef<TIMPacket> TIMPacketParser::TakePacket() {
  TRef<TIMPacket> p = std::move(FPacket);
  if (FState == TState::Done) FState = TState::Idle;
  return p;
}

bool ParseIMPacketStream(TIMPacketParser& parser, const uint8_t* data, size_t len,
                         const std::function<void(TIMPacket*)>& OnPacket) {
  size_t off = 0;
  // Only an idle parser is started, so a packet split over two calls goes on where it stopped.
  if (parser.State() == TIMPacketParser::TState::Idle) parser.Begin();
  for (;;) {
    size_t used = 0;
    TIMParseStatus st = parser.Feed(data + off, len - off, used);
    off += used;
    if (st == TIMParseStatus::HeadsReady) st = parser.ContinueContent();
    if (st == TIMParseStatus::Bad) return false;
    if (st == TIMParseStatus::Complete) {
      // This reference ends with the block; OnPacket must add its own to keep the packet.
      TRef<TIMPacket> p = parser.TakePacket();
      if (OnPacket) OnPacket(p.get());
      parser.Begin();
      continue;
    }
    if (off == len && parser.State() != TIMPacketParser::TState::HeadsReady) return true;
  }
}
