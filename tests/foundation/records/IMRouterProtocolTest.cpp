/*
 * Checks the binary form of the router and login records by writing them to a memory stream and
 * reading them back. One helper does the round trip for each record type and then repeats the read
 * on every truncated copy. The remaining tests build streams by hand to pin the exact bytes, the
 * defaults given for missing fields, and what happens when an element count is far larger than the
 * data behind it.
 */
#include <gtest/gtest.h>

#include <string>

#include "records/IMRouterProtocol.h"
#include "records/NetParser.h"
#include "sys/RefCounted.h"

namespace {

using TStream = TRef<TSharedMemory>;

// Adopt takes over the reference the new stream starts with and adds none, so the stream is freed
// with its last TRef.
TStream Empty() { return TStream::Adopt(new TSharedMemory()); }
TStream Of(std::string_view bytes) { return TStream::Adopt(NewSharedMemory(bytes)); }
// Gives the four bytes of v, lowest first: 0x7FFFFFFF becomes FF FF FF 7F.
std::string Le32(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// Writes Rec, reads it back from the start, and checks every byte was consumed.
// Then reads every shorter prefix: each read stays inside the stream.
template <class Rec, class W, class R>
void CheckRoundTrip(const Rec& rec, W write, R read) {
  TStream s = Empty();
  write(rec, *s);
  // Writing leaves the position at the end, so it has to go back to the start before the read.
  s->SetPosition(0);
  Rec back;
  read(*s, back);
  EXPECT_EQ(back, rec);
  EXPECT_EQ(s->Remaining(), 0);
  const std::string bytes = s->ToString();
  for (size_t n = 0; n < bytes.size(); ++n) {
    TStream cut = Of(std::string_view(bytes).substr(0, n));
    Rec partial;
    read(*cut, partial);
    EXPECT_LE(cut->Position(), static_cast<int64_t>(n));
    // This holds only if the sample record ends in a non-default value, because a field cut short
    // reads as its default. Give any record added below a last field that is not empty, zero or
    // false.
    EXPECT_NE(partial, rec) << "prefix " << n;
  }
}

TEST(IMRouterProtocol, EveryRecordRoundTrips) {
  // The writer takes the bare key instead of the record, so a lambda adapts it to the helper.
  CheckRoundTrip(
      TCMDS2SKeyQuery{"{9C1E-Key}"}, [](const TCMDS2SKeyQuery& r, TSharedMemory& s) { WriteCMDS2SKeyQuery(r.Key, s); },
      ReadCMDS2SKeyQuery);
  CheckRoundTrip(TCMDS2SKeyQueryReply{"ABCDEF", "Device", "SystemLoginServer", "g1,g2"}, WriteCMDS2SKeyQueryReply,
                 ReadCMDS2SKeyQueryReply);
  CheckRoundTrip(TCMDS2SLoginResult{true, "名字", 45000.5}, WriteCMDS2SLoginResult, ReadCMDS2SLoginResult);
  CheckRoundTrip(TCMDRouterMessage{7, "10001", 1, {"10002", "", "设备"}, {"6A6D6ED4-6D3F-46AC-A5B2-891ADDE1EB79"}},
                 WriteCMDRouterMessage, ReadCMDRouterMessage);
  CheckRoundTrip(TCMDBodyForceOffLine{"10001", "10.0.0.9"}, WriteCMDBodyForceOffLine, ReadCMDBodyForceOffLine);
  CheckRoundTrip(TCMDBodyRegister{"10001", "{GUID}", "127.0.0.1", "3.1"}, WriteCMDBodyRegister, ReadCMDBodyRegister);
  CheckRoundTrip(TCMDBodyRegisterReply{"10001", "{GUID}", "127.0.0.1", "3.1", 45001.25, -3, true}, WriteCMDBodyRegisterReply,
                 ReadCMDBodyRegisterReply);
  CheckRoundTrip(
      TCMDGroupRegister{"群组"}, [](const TCMDGroupRegister& r, TSharedMemory& s) { WriteCMDGroupRegister(r.GroupName, s); },
      ReadCMDGroupRegister);
  CheckRoundTrip(TRouterInfo{"10001", 45002.75, "::1", "v"}, WriteRouterInfo, ReadRouterInfo);
  CheckRoundTrip(TRouterInfoArray{{"a", 1.5, "ip", "1"}, {"b", 2.5, "ip2", "2"}}, WriteRouterInfoArray, ReadRouterInfoArray);
  CheckRoundTrip(TCMDRouterInit{{{"a", 1.5, "ip", "1"}}, {"g1", "g2"}}, WriteCMDRouterInit, ReadCMDRouterInit);
}

TEST(IMRouterProtocol, FieldOrderOnTheWire) {
  TStream s = Empty();
  WriteCMDS2SLoginResult({true, "n", 0}, *s);
  // One byte for true, four for the length 1, the letter n, then eight zero bytes for the double
  // 0. The explicit length 6 is needed because the literal contains NUL bytes.
  EXPECT_EQ(s->ToString(), std::string("\x01\x01\0\0\0n", 6) + std::string(8, '\0'));
}

TEST(IMRouterProtocol, ShortStreamsGiveDefaults) {
  // Starts with values that differ from the defaults, so a reader that skipped a missing field
  // would leave "old" or 9 behind.
  TCMDS2SLoginResult login{false, "old", 9};
  TStream onlyRet = Of("\x01");
  ReadCMDS2SLoginResult(*onlyRet, login);
  EXPECT_EQ(login, (TCMDS2SLoginResult{true, "", 0}));

  TCMDBodyRegisterReply reply;
  TStream s = Empty();
  WriteStreamString(*s, "10001");
  s->SetPosition(0);
  ReadCMDBodyRegisterReply(*s, reply);
  EXPECT_EQ(reply, (TCMDBodyRegisterReply{"10001", "", "", "", 0, 0, false}));

  // Bodys count 0, then the groups are still read.
  TCMDRouterInit init{{{"stale", 1, "", ""}}, {"stale"}};
  // Body count 0, group count 1, then a string of length 2.
  TStream zero = Of(Le32(0) + Le32(1) + Le32(2) + "g1");
  ReadCMDRouterInit(*zero, init);
  EXPECT_TRUE(init.Bodys.empty());
  EXPECT_EQ(init.Groups, (TStringArray{"g1"}));
}

TEST(IMRouterProtocol, HostileCountsYieldOnlyWhatTheStreamHolds) {
  // The largest positive signed 32-bit value, so it is not turned away as a negative count.
  const std::string huge = Le32(0x7FFFFFFF);

  TRouterInfoArray infos{{"stale", 1, "", ""}};
  TStream a = Of(huge);
  ReadRouterInfoArray(*a, infos);
  EXPECT_TRUE(infos.empty());

  TCMDRouterInit init;
  TStream b = Of(huge);
  ReadCMDRouterInit(*b, init);
  EXPECT_TRUE(init.Bodys.empty());
  EXPECT_TRUE(init.Groups.empty());

  TCMDRouterMessage msg;
  // In order: an int, the sender "f", another int, the body count, the body "u", then a length
  // with no bytes behind it. That last length reads as an empty string and uses up the stream,
  // which ends the body loop after two entries.
  TStream c = Of(Le32(1) + Le32(1) + "f" + Le32(0) + huge + Le32(1) + "u" + huge);
  ReadCMDRouterMessage(*c, msg);
  EXPECT_EQ(msg.From, "f");
  // The hostile body count swallows what follows as bodies, then the groups are empty.
  EXPECT_EQ(msg.ToBodys, (TStringArray{"u", ""}));
  EXPECT_TRUE(msg.ToGroups.empty());
  EXPECT_EQ(c->Remaining(), 0);

  // One whole entry after a hostile count, then a truncated one.
  TStream d = Empty();
  WriteStreamInt(*d, 0x7FFFFFFF);
  WriteRouterInfo({"x", 3.0, "ip", "v"}, *d);
  // Only the first of the four fields is present, so the entry is kept with the other three at
  // their defaults.
  WriteStreamString(*d, "y");
  d->SetPosition(0);
  ReadRouterInfoArray(*d, infos);
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(infos[0], (TRouterInfo{"x", 3.0, "ip", "v"}));
  EXPECT_EQ(infos[1], (TRouterInfo{"y", 0, "", ""}));
}

}  // namespace
