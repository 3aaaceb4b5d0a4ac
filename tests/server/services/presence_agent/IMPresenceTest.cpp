/*
 * Writes presence records to bytes and reads them back, checking the byte layout, the cut of long
 * text, the refusal of damaged input and the stop after one record. Bytes and Read each create a
 * stream and release it, so the tests pass plain strings around. Sample gives the record that the
 * cases then alter or damage.
 */
#include <gtest/gtest.h>

#include "presence_agent/IMPresence.h"
#include "sys/SharedMemory.h"

namespace {

std::string Bytes(const TIMPresence& p) {
  TSharedMemory* m = new TSharedMemory();
  WritePresenceToStream(p, *m);
  std::string s = m->ToString();
  m->Release();
  return s;
}

struct ReadResult {
  bool Ok = false;
  TIMPresence P;
  int64_t Position = 0;
};

ReadResult Read(const std::string& bytes) {
  ReadResult r;
  TSharedMemory* m = NewSharedMemory(bytes);
  ReadPresenceFromStream(*m, r.Ok, r.P);
  r.Position = m->Position();
  m->Release();
  return r;
}

TIMPresence Sample() {
  TIMPresence p;
  p.Name = "1001";
  p.StateStd = 2;
  p.StateEx = "在开会";
  p.Feeling = "ok";
  p.Time = 46000.5;
  return p;
}

}  // namespace

TEST(IMPresence, RoundTripAndLayout) {
  const std::string b = Bytes(Sample());
  // The sum is 34: start marker, tag and length-prefixed name (1 + 4), tag and one state byte,
  // tag, length and nine UTF-8 bytes for the three characters, tag and feeling (1 + 2), tag and an
  // 8-byte time, end marker.
  ASSERT_EQ(b.size(), 1 + 1 + 5 + 1 + 1 + 1 + 1 + 9 + 1 + 3 + 1 + 8 + 1);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[1], 1);
  EXPECT_EQ(b[2], 4);
  EXPECT_EQ(static_cast<uint8_t>(b.back()), 255);
  auto r = Read(b);
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(r.P.Name, "1001");
  EXPECT_EQ(r.P.StateStd, 2);
  EXPECT_EQ(r.P.StateEx, "在开会");
  EXPECT_EQ(r.P.Feeling, "ok");
  EXPECT_DOUBLE_EQ(r.P.Time, 46000.5);
}

TEST(IMPresence, LongTextIsCutTo255Bytes) {
  TIMPresence p = Sample();
  p.StateEx = std::string(300, 'x');
  auto r = Read(Bytes(p));
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(r.P.StateEx, std::string(255, 'x'));
}

TEST(IMPresence, MalformedStreams) {
  const std::string good = Bytes(Sample());
  struct Case {
    const char* Name;
    std::string Bytes;
    bool Ok;
  } cases[] = {
      {"empty", "", false},
      {"no start marker", std::string("\x01", 1) + good.substr(1), false},
      {"no end marker", good.substr(0, good.size() - 1), false},
      {"cut inside the time", good.substr(0, good.size() - 4), false},
      {"unknown tag before the fields", std::string("\x00\x07\x09", 3) + good.substr(1), true},
      {"only the markers", std::string("\x00\xff", 2), true},
      {"short string longer than the rest",
       std::string("\x00\x01\x50"
                   "ab",
                   5),
       false},
  };
  // Cutting four bytes removes the end marker and three of the eight time bytes. The last case
  // announces 0x50 = 80 bytes but only two follow.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto r = Read(c.Bytes);
    EXPECT_EQ(r.Ok, c.Ok);
    if (std::string(c.Name) == "unknown tag before the fields") {
      EXPECT_EQ(r.P.Name, "1001");
    }
  }
}

TEST(IMPresence, TwoRecordsReadOneAtATime) {
  TIMPresence a = Sample(), b = Sample();
  b.Name = "1002";
  const std::string first = Bytes(a);
  auto r = Read(first + Bytes(b));
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(r.P.Name, "1001");
  // The reader stops right after the first end marker, so a following record can be read from
  // there.
  EXPECT_EQ(r.Position, static_cast<int64_t>(first.size()));
}
