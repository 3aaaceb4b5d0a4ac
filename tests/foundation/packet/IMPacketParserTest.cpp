// The incremental text framing: whole input, split at every byte, and malformed heads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ZipContent.h"
#include "packet/IMPacket.h"
#include "packet/IMPacketParser.h"
#include "sys/SharedMemory.h"

namespace {

// Feeds framed text packets to the incremental parser and compares the verdict and the packets
// delivered. ParseChunks collects the result of one run with one parser, and ParseAllSplits
// repeats the input with different chunk borders, since a verdict must not depend on how the bytes
// arrive. Most tests go through these two; the hook and heads-stop tests drive a parser of their
// own to reach its single steps. The last test takes its input from a packet that was compressed
// and written out.
struct TParsed {
  bool ok = true;
  std::vector<std::string> cmds;
  std::vector<std::string> heads;
  std::vector<std::string> contents;
};

TParsed ParseChunks(const std::vector<std::string>& chunks, int32_t maxContent = kDefaultMaxContentLength) {
  TParsed r;
  // One parser serves all chunks, because a frame cut between two of them continues from the state
  // the first one left.
  TIMPacketParser parser;
  parser.DefaultMaxContentLength = maxContent;
  for (const auto& c : chunks) {
    bool ok = ParseIMPacketStream(parser, reinterpret_cast<const uint8_t*>(c.data()), c.size(), [&](TIMPacket* p) {
      // The values are copied out as strings, so the result does not depend on how long the packet
      // lives after the callback.
      r.cmds.push_back(p->Cmd());
      r.heads.push_back(p->HeadsAsString());
      r.contents.push_back(p->Content()->ToString());
    });
    if (!ok) {
      // Feeding stops at the first error, but packets delivered before it stay in the result.
      r.ok = false;
      break;
    }
  }
  return r;
}

// Runs input whole, split into two at every position, and byte by byte; all must agree.
TParsed ParseAllSplits(const std::string& input, int32_t maxContent = kDefaultMaxContentLength) {
  TParsed whole = ParseChunks({input}, maxContent);
  // Trying all cuts parses the whole input once per byte, which is quadratic. Larger inputs skip
  // the cuts and go in pieces of 997 bytes: the 524302-byte content case below becomes 526 pieces.
  bool small = input.size() <= 4096;
  for (size_t cut = 1; small && cut < input.size(); ++cut) {
    TParsed two = ParseChunks({input.substr(0, cut), input.substr(cut)}, maxContent);
    EXPECT_EQ(two.ok, whole.ok) << "cut at " << cut;
    EXPECT_EQ(two.cmds, whole.cmds) << "cut at " << cut;
    EXPECT_EQ(two.contents, whole.contents) << "cut at " << cut;
  }
  std::vector<std::string> bytes;
  if (small)
    for (char c : input) bytes.emplace_back(1, c);
  else
    for (size_t i = 0; i < input.size(); i += 997) bytes.push_back(input.substr(i, 997));
  TParsed single = ParseChunks(bytes, maxContent);
  EXPECT_EQ(single.ok, whole.ok);
  EXPECT_EQ(single.cmds, whole.cmds);
  EXPECT_EQ(single.contents, whole.contents);
  return whole;
}

// Nested(2) is "[[]]"; the object around it in the heads adds one more level.
std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace

TEST(IMPacketParser, TableOfFrames) {
  struct Case {
    const char* name;
    std::string input;
    bool ok;
    int packets;
  };
  const std::string longCmd(508, 'A');  // "A..A 0\r\n" is 512 bytes
  // ok is false only for a malformed or oversized frame; a frame that merely lacks bytes is ok
  // with 0 packets. The digit limit counts characters, not value: 00000000001 is just 1 but has
  // eleven digits and fails, while the same value in ten digits passes. 2147483647 fits int32 and
  // fails only at the content limit.
  const std::vector<Case> cases = {
      {"heat", "HEAT 0\r\n{}\r\n", true, 1},
      {"content", "MSG 5\r\n{\"a\":1}\r\nhello", true, 1},
      {"two packets", "A 1\r\n{}\r\nxB 0\r\n{}\r\n", true, 2},
      {"incomplete is not an error", "MSG 5\r\n{}\r\nhel", true, 0},
      {"no space", "HEAT\r\n", false, 0},
      {"empty command", " 0\r\n{}\r\n", false, 0},
      {"no length", "HEAT \r\n{}\r\n", false, 0},
      {"negative length", "HEAT -1\r\n{}\r\n", false, 0},
      {"plus sign", "HEAT +1\r\n{}\r\n", false, 0},
      {"trailing blank", "HEAT 1 \r\n{}\r\n", false, 0},
      {"hex length", "HEAT 0x10\r\n{}\r\n", false, 0},
      {"eleven digits", "HEAT 00000000001\r\n{}\r\n", false, 0},
      {"ten digits", "HEAT 0000000001\r\n{}\r\nx", true, 1},
      {"above int32", "HEAT 2147483648\r\n{}\r\n", false, 0},
      {"int32 max over content limit", "HEAT 2147483647\r\n{}\r\n", false, 0},
      {"lone LF", "HEAT 0\n{}\r\n", false, 0},
      {"empty heads", "HEAT 0\r\n\r\n", false, 0},
      {"heads not object", "HEAT 0\r\n[1]\r\n", false, 0},
      {"heads not json", "HEAT 0\r\n{\"a\":\r\n", false, 0},
      {"heads too deep", "HEAT 0\r\n{\"a\":" + Nested(70) + "}\r\n", false, 0},
      {"heads nested a little", "HEAT 0\r\n{\"a\":" + Nested(10) + "}\r\n", true, 1},
      {"command line of 512", longCmd + " 0\r\n{}\r\n", true, 1},
      {"command line of 513", longCmd + "A 0\r\n{}\r\n", false, 0},
      {"bad zip", "Z 3\r\n{\"Content-Encoding\":\"ZIP\"}\r\nabc", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TParsed r = ParseAllSplits(c.input);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(static_cast<int>(r.cmds.size()), c.packets);
  }
}

TEST(IMPacketParser, HeatHasEmptyHeadsAndNoContent) {
  TParsed r = ParseAllSplits("HEAT 0\r\n{}\r\n");
  // Stops the test here, since the indexing below needs one packet.
  ASSERT_EQ(r.cmds.size(), 1u);
  EXPECT_EQ(r.cmds[0], "HEAT");
  EXPECT_EQ(r.heads[0], "{}");
  EXPECT_EQ(r.contents[0], "");
}

TEST(IMPacketParser, HeadsAndContentLimits) {
  // A heads line of exactly 524288 bytes with its CR LF passes; one more byte fails.
  auto headsOf = [](size_t lineLen) {
    // For 524288 the value is 524278 characters; the 8 around it make 524286, and the caller's CR
    // LF completes the line.
    std::string body(lineLen - 2 - 8, 'x');  // {"a":"…"} is 8 bytes around the value
    return std::string("{\"a\":\"") + body + "\"}";
  };
  EXPECT_TRUE(ParseChunks({"H 0\r\n" + headsOf(524288) + "\r\n"}).ok);
  EXPECT_FALSE(ParseChunks({"H 0\r\n" + headsOf(524289) + "\r\n"}).ok);

  std::string content(524288, 'c');
  TParsed ok = ParseAllSplits("C 524288\r\n{}\r\n" + content);
  ASSERT_EQ(ok.contents.size(), 1u);
  EXPECT_EQ(ok.contents[0], content);
  // Over the limit fails at the heads, before any content byte.
  EXPECT_FALSE(ParseChunks({"C 524289\r\n{}\r\n"}).ok);
  // The owner's limit holds the same way.
  EXPECT_FALSE(ParseChunks({"C 11\r\n{}\r\n"}, 10).ok);
}

TEST(IMPacketParser, CommandCheckHookSetsHeadsLimitOrRefuses) {
  TIMPacketParser p;
  // The hook sees the command before the heads are read, so it can refuse the packet through pass
  // or set the heads limit for it through maxHeads.
  p.OnCommandCheck = [](const std::string& cmd, int32_t len, int32_t& maxHeads, bool& pass) {
    pass = cmd != "BAD";
    maxHeads = 10;
  };
  auto run = [&](const std::string& s) {
    // All runs share one parser, so each starts afresh; the error from the refused command must
    // not reach the next string.
    p.Begin();
    return ParseIMPacketStream(p, reinterpret_cast<const uint8_t*>(s.data()), s.size(), {});
  };
  EXPECT_FALSE(run("BAD 0\r\n{}\r\n"));
  EXPECT_TRUE(run("OK 0\r\n{\"a\":12}\r\n"));    // 10 bytes with CR LF
  EXPECT_FALSE(run("OK 0\r\n{\"a\":123}\r\n"));  // 11
}

TEST(IMPacketParser, HeadsStopWaitsForTheOwner) {
  TIMPacketParser p;
  p.Begin();
  std::string s = "X 3\r\n{}\r\nabcY";
  size_t used = 0;
  ASSERT_EQ(p.Feed(reinterpret_cast<const uint8_t*>(s.data()), s.size(), used), TIMParseStatus::HeadsReady);
  EXPECT_EQ(used, 9u);  // no content byte before the owner says so
  size_t again = 0;
  // Feeding again while the parser waits changes nothing: same status, no byte taken.
  EXPECT_EQ(p.Feed(reinterpret_cast<const uint8_t*>(s.data()) + used, s.size() - used, again), TIMParseStatus::HeadsReady);
  EXPECT_EQ(again, 0u);
  // NeedMore rather than Complete, because three content bytes are still due.
  ASSERT_EQ(p.ContinueContent(), TIMParseStatus::NeedMore);
  ASSERT_EQ(p.Feed(reinterpret_cast<const uint8_t*>(s.data()) + used, s.size() - used, again), TIMParseStatus::Complete);
  // The parser stops at the end of the content and leaves Y to the caller.
  EXPECT_EQ(again, 3u);
  EXPECT_EQ(p.TakePacket()->Content()->ToString(), "abc");
}

TEST(IMPacketParser, ZipContentIsInflatedWithinTheLimit) {
  TRef<TIMPacket> out = TRef<TIMPacket>::Adopt(new TIMPacket(true));
  out->SetCmd("FILE");
  std::string plain(100000, 'z');
  out->Content()->Write(plain);
  out->CompressContent(1);
  ASSERT_EQ(JsonText(out->Heads(), "Content-Encoding"), "ZIP");
  // The compressed size is far below both limits used here, so a failure at 99999 can only come
  // from the 100000 bytes it inflates to.
  ASSERT_LT(out->GetContentSize(), 1000);
  TSharedMemory* wire = new TSharedMemory();
  out->WriteToStream(*wire);
  std::string bytes = wire->ToString();
  // The bytes were copied into the string, so the buffer's reference can go.
  wire->Release();

  TParsed r = ParseChunks({bytes});
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.contents.size(), 1u);
  EXPECT_EQ(r.contents[0], plain);
  // Inflating empties Content-Encoding instead of removing it, so the head no longer claims ZIP
  // for content that is already plain.
  EXPECT_EQ(r.heads[0], "{\"Content-Encoding\":\"\"}");
  // The same stream inflating past the connection's limit closes.
  EXPECT_FALSE(ParseChunks({bytes}, 99999).ok);
}
