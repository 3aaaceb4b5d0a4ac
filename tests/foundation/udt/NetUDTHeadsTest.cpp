/*
 * Pins the wire layout of the two UDT heads byte by byte. One sample of each head is compared with
 * a hand-written 32-byte datagram in both directions, so a writer and a reader sharing the same
 * mistake cannot hide it. The sample builders and the byte table describe the same values and have
 * to be changed together. Other tests cover the length limits, the command and tag numbers and the
 * mark that sets protocol datagrams apart. The in-place forward rewrite is compared with a copy
 * taken before the call.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "udt/NetUDTHeads.h"

namespace {

using TBytes = std::vector<uint8_t>;

// Every field holds distinct bytes, so a field read from or written to a wrong offset shows.
TNetUDPHead SampleUdp() {
  // plb is not set here: it keeps the value the type gives it, and the byte table expects that to
  // come out as 0xFF 0xFF.
  TNetUDPHead h;
  h.cmd = udtData;
  h.tag = udtTagForwarded;
  h.DSAddress = UdtAddressOf(10, 1, 2, 3);
  h.DSPort = 0x2338;  // 9016
  h.SrcHandle = 0x44332211;
  h.DestHandle = 0x88776655;
  return h;
}

TNetUDTHead SampleUdt() { return {0xA4A3A2A1, 0xB4B3B2B1, 0xC4C3C2C1, 0xD2D1}; }

// Integers lie low byte first, so SrcHandle 0x44332211 becomes 11 22 33 44; only the address keeps
// its reading order 10.1.2.3.
const TBytes kSampleBytes = {
    0xFF, 0xFF,              // 0 plb
    0x03,                    // 2 cmd
    0x02,                    // 3 tag
    10,   1,    2,    3,     // 4 DSAddress, network order
    0x38, 0x23,              // 8 DSPort, little-endian
    0x11, 0x22, 0x33, 0x44,  // 10 SrcHandle
    0x55, 0x66, 0x77, 0x88,  // 14 DestHandle
    0xA1, 0xA2, 0xA3, 0xA4,  // 18 ACKSequence
    0xB1, 0xB2, 0xB3, 0xB4,  // 22 Sequence
    0xC1, 0xC2, 0xC3, 0xC4,  // 26 Tick
    0xD1, 0xD2,              // 30 Wnd
};

TEST(NetUDTHeads, WritesEveryFieldAtItsOffset) {
  TBytes out(kUdtHeadsSize, 0);
  WriteUDPHead(out.data(), SampleUdp());
  WriteUDTHead(out.data(), SampleUdt());
  EXPECT_EQ(out, kSampleBytes);
}

TEST(NetUDTHeads, ReadsEveryFieldFromItsOffset) {
  TNetUDPHead udp;
  TNetUDTHead udt;
  ASSERT_TRUE(ReadUDPHead(kSampleBytes.data(), kSampleBytes.size(), udp));
  ASSERT_TRUE(ReadUDTHead(kSampleBytes.data(), kSampleBytes.size(), udt));
  EXPECT_EQ(udp, SampleUdp());
  EXPECT_EQ(udt, SampleUdt());
  uint8_t addr[4];
  UdtAddressBytes(udp.DSAddress, addr);
  EXPECT_EQ(TBytes(addr, addr + 4), TBytes({10, 1, 2, 3}));
}

TEST(NetUDTHeads, SizesAndShortBuffers) {
  EXPECT_EQ(kUdpHeadSize, 18u);
  EXPECT_EQ(kUdtHeadSize, 14u);
  EXPECT_EQ(kUdtHeadsSize, 32u);
  // 1023 - 32 leaves 991 bytes for the payload.
  EXPECT_EQ(kUdtMaxPayload + kUdtHeadsSize, 1023u);
  TNetUDPHead udp;
  TNetUDTHead udt;
  EXPECT_FALSE(ReadUDPHead(kSampleBytes.data(), 17, udp));
  EXPECT_TRUE(ReadUDPHead(kSampleBytes.data(), 18, udp));
  // The UDT head is only 14 bytes long but starts at offset 18 of the same buffer, so its reader
  // needs all 18 + 14 = 32 bytes.
  EXPECT_FALSE(ReadUDTHead(kSampleBytes.data(), 31, udt));
  EXPECT_TRUE(ReadUDTHead(kSampleBytes.data(), 32, udt));
}

TEST(NetUDTHeads, CmdAndTagValues) {
  struct Case {
    uint8_t value;
    uint8_t expected;
  };
  const Case cmds[] = {{udtConnectRequest, 1}, {udtConnectReply, 2}, {udtData, 3},   {udtAck, 4},
                       {udtWindowUpdate, 5},   {udtWindowProbe, 6},  {udtRawData, 7}};
  for (const Case& c : cmds) EXPECT_EQ(c.value, c.expected);
  EXPECT_EQ(udtTagDirect, 0);
  EXPECT_EQ(udtTagForward, 1);
  EXPECT_EQ(udtTagForwarded, 2);
  // Commands 1 to 6 carry the second head; 0, raw data (7) and everything above do not. The
  // counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int cmd = 0; cmd < 256; ++cmd) EXPECT_EQ(UdtCmdHasUdtHead(static_cast<uint8_t>(cmd)), cmd >= 1 && cmd <= 6) << cmd;
}

TEST(NetUDTHeads, ProtocolMark) {
  struct Case {
    TBytes bytes;
    bool protocol;
  };
  // The mark alone is not enough: 17 bytes are one short of a whole UDP head. The half case has 18
  // bytes but only the first of the two mark bytes.
  TBytes mark17(17, 0);
  mark17[0] = mark17[1] = 0xFF;
  TBytes mark18 = mark17;
  mark18.push_back(0);
  TBytes half = mark18;
  half[1] = 0xFE;
  const Case cases[] = {{mark17, false}, {mark18, true}, {half, false}, {TBytes(18, 0), false}, {{}, false}};
  for (const Case& c : cases) EXPECT_EQ(IsUdtProtocolDatagram(c.bytes.data(), c.bytes.size()), c.protocol) << c.bytes.size();
}

TEST(NetUDTHeads, ForwardRewriteSwapsTargetForSender) {
  TBytes d(kUdtHeadsSize + 5, 0x5A);
  TNetUDPHead h = SampleUdp();
  h.tag = udtTagForward;
  h.DSAddress = UdtAddressOf(192, 168, 7, 9);
  h.DSPort = 40000;
  WriteUDPHead(d.data(), h);
  const TBytes before = d;
  uint32_t target = 0;
  uint16_t targetPort = 0;
  // The old target has to be handed out before the sender's address and port overwrite it in bytes
  // 4 to 9. Port 0x1234 is then stored as 34 12.
  ASSERT_TRUE(UdtRewriteForward(d.data(), d.size(), UdtAddressOf(127, 0, 0, 1), 0x1234, target, targetPort));
  EXPECT_EQ(target, UdtAddressOf(192, 168, 7, 9));
  EXPECT_EQ(targetPort, 40000);
  EXPECT_EQ(d[3], udtTagForwarded);
  EXPECT_EQ(TBytes(d.begin() + 4, d.begin() + 10), TBytes({127, 0, 0, 1, 0x34, 0x12}));
  // Nothing else changes: mark, type, handles, the UDT head and the payload.
  for (size_t i = 0; i < d.size(); ++i) {
    if (i == 3 || (i >= 4 && i < 10)) continue;
    EXPECT_EQ(d[i], before[i]) << "offset " << i;
  }
}

TEST(NetUDTHeads, ForwardRewriteRefusesOthers) {
  // Every tag tried here differs from udtTagForward (1). Tag 2 is what a rewrite leaves behind, so
  // a datagram already forwarded is not rewritten again.
  for (uint8_t tag : {uint8_t{0}, uint8_t{2}, uint8_t{3}, uint8_t{255}}) {
    TBytes d = kSampleBytes;
    d[3] = tag;
    const TBytes before = d;
    uint32_t target = 7;
    uint16_t port = 7;
    EXPECT_FALSE(UdtRewriteForward(d.data(), d.size(), 1, 2, target, port)) << int(tag);
    EXPECT_EQ(d, before);
  }
  TBytes raw = kSampleBytes;
  raw[3] = udtTagForward;
  // From here the tag is right and one other condition fails at a time: first the mark, then the
  // length of 17.
  raw[0] = 0;
  uint32_t target = 0;
  uint16_t port = 0;
  EXPECT_FALSE(UdtRewriteForward(raw.data(), raw.size(), 1, 2, target, port));
  TBytes shortOne(kSampleBytes.begin(), kSampleBytes.begin() + 17);
  shortOne[3] = udtTagForward;
  EXPECT_FALSE(UdtRewriteForward(shortOne.data(), shortOne.size(), 1, 2, target, port));
}

}  // namespace
