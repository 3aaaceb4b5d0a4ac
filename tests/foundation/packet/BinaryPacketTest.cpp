// Binary frames: writing, parsing whole, the acceptance rules and the incremental framing.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "packet/BinaryFrameParser.h"
#include "packet/IMBinaryPacket.h"
#include "sys/SharedMemory.h"

namespace {
// Writes the three header fields as 12 bytes and appends body unchecked, so the lengths may
// disagree with what follows.
std::string Frame(int32_t cmd, int32_t h, int32_t c, const std::string& body) {
  uint8_t hdr[12];
  EncodeBinaryHeader({cmd, h, c}, hdr);
  return std::string(reinterpret_cast<char*>(hdr), 12) + body;
}

// Returns null when the bytes are refused; otherwise the caller must end the packet with Realse().
// The source buffer is released before returning, so the packet's head and content must stay
// readable without the caller's reference.
TIMBinaryPacket* ParseText(const std::string& s) {
  TSharedMemory* m = NewSharedMemory(s);
  TIMBinaryPacket* p = ParseBinaryPacket(*m);
  m->Release();
  return p;
}
}  // namespace

TEST(BinaryPacket, WriteAndParseRoundTrip) {
  auto* p = new TIMBinaryPacket();
  p->SetCmd(1031);
  p->Head()->Write(std::string(20, 'h'));
  TSharedMemory* wire = new TSharedMemory();
  p->WriteToStream(*wire);
  // 12 header bytes + 20 of head + 0 of content.
  EXPECT_EQ(wire->Size(), 32);
  EXPECT_EQ(p->HeadLength(), 20);
  EXPECT_EQ(p->ContentLength(), 0);
  std::string bytes = wire->ToString();
  // Fields are little-endian: 1031 is 0x0407, so 07 04 00 00, and 20 is 0x14. The explicit length
  // 12 is needed because the literal contains zero bytes and would otherwise end after the second
  // one.
  EXPECT_EQ(bytes.substr(0, 12), std::string("\x07\x04\0\0\x14\0\0\0\0\0\0\0", 12));
  TIMBinaryPacket* q = ParseBinaryPacket(*wire);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->Cmd(), 1031);
  EXPECT_EQ(q->Head()->ToString(), std::string(20, 'h'));
  EXPECT_EQ(q->Content()->Size(), 0);
  // The packet was parsed from memory, so no connection stands behind it.
  EXPECT_EQ(q->IO(), nullptr);
  q->Realse();
  p->Realse();
  wire->Release();
}

TEST(BinaryPacket, ParseTable) {
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
  };
  // The two lengths must match the remaining bytes exactly, and each must be valid by itself: 5
  // and -5 add up to the 0 body bytes present, so a check of the sum alone would accept them.
  // INT_MAX + 2 does not fit in 32 bits.
  const Case cases[] = {
      {"empty frame", Frame(3, 0, 0, ""), true},         {"head and content", Frame(3, 2, 3, "hhccc"), true},
      {"one byte short", Frame(3, 2, 3, "hhcc"), false}, {"one byte long", Frame(3, 2, 3, "hhcccc"), false},
      {"under a header", std::string(11, '\0'), false},  {"negative head", Frame(3, -1, 1, ""), false},
      {"negative content", Frame(3, 5, -5, ""), false},  {"lengths overflow 32 bits", Frame(3, INT_MAX, INT_MAX, ""), false},
      {"wrapping sum", Frame(3, INT_MAX, 2, ""), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TIMBinaryPacket* p = ParseText(c.bytes);
    EXPECT_EQ(p != nullptr, c.ok);
    if (p) p->Realse();
  }
  TIMBinaryPacket* p = ParseText(Frame(9, 2, 3, "hhccc"));
  EXPECT_EQ(p->Head()->ToString(), "hh");
  EXPECT_EQ(p->Content()->ToString(), "ccc");
  p->Realse();
}

TEST(BinaryPacket, HeaderAcceptance) {
  struct Case {
    int32_t h, c;
    bool trusty;
    bool ok;
  };
  // Content without a head is refused even from a trusted peer. The last row makes, with its
  // 12-byte header, a frame of exactly 64 << 20 bytes, which still passes.
  const Case cases[] = {
      {0, 0, false, true},
      {8096, 0, false, true},
      {8097, 0, false, false},
      {10, 1, false, false},
      {0, 5, false, false},
      {0, 5, true, false},
      {-1, 0, true, false},
      {1, -1, true, false},
      {100000, 1000000, true, true},
      {64 << 20, 1, true, false},
      {(64 << 20) - 12, 0, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BinaryHeaderAcceptable({1, c.h, c.c}, c.trusty, kDefaultMaxTrustedFrameSize), c.ok)
        << c.h << "/" << c.c << " trusty " << c.trusty;
  }
}

TEST(BinaryFrameParser, SplitAtEveryByte) {
  const std::string stream = Frame(1, 3, 2, "hhhcc") + Frame(2, 0, 0, "") + Frame(3, 1, 0, "x");
  // The stream is 17 + 12 + 13 = 42 bytes, so cuts fall inside headers, heads and contents as well
  // as between frames. At 0 and 42 one part is empty and feeds nothing.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    TBinaryFrameParser p;
    p.Trusty = true;
    p.Begin();
    std::vector<std::string> seen;
    for (const std::string& part : {stream.substr(0, cut), stream.substr(cut)}) {
      size_t off = 0;
      while (off < part.size()) {
        size_t used = 0;
        // Feed may take fewer bytes than offered, so off advances by used and the rest is offered
        // again. The last frame must be reported by the call that takes its final byte, as no call
        // follows it.
        auto st = p.Feed(reinterpret_cast<const uint8_t*>(part.data()) + off, part.size() - off, used);
        off += used;
        ASSERT_NE(st, TBinaryParseStatus::Bad);
        if (st == TBinaryParseStatus::Complete) {
          auto pk = p.TakePacket();
          seen.push_back(std::to_string(pk->Cmd()) + ":" + pk->Head()->ToString() + ":" + pk->Content()->ToString());
          // The parser is started anew for each frame, after the finished packet has been taken
          // out.
          p.Begin();
        }
      }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"1:hhh:cc", "2::", "3:x:"})) << "cut " << cut;
  }
}

// Trusty keeps its default here. Of the 16 bytes offered only the 12 of the header are used: a
// head of 8097 is refused before any of "more" is consumed.
TEST(BinaryFrameParser, UntrustedRefusesBeforeReadingMore) {
  TBinaryFrameParser p;
  p.Begin();
  std::string s = Frame(1, 8097, 0, "more");
  size_t used = 0;
  EXPECT_EQ(p.Feed(reinterpret_cast<const uint8_t*>(s.data()), s.size(), used), TBinaryParseStatus::Bad);
  EXPECT_EQ(used, 12u);
}
