/*
 * Tests the fixed-size user records and the compressed stream that carries them. Records are
 * turned into bytes and back to pin offsets, padding and name limits, then sent through the zlib
 * stream with odd lengths, empty input, invalid input and input that inflates too far.
 */
#include <gtest/gtest.h>

#include "base/ZipContent.h"
#include "records/UserIDRec.h"

TEST(UserIDRec, RecordLayoutIsTheConsoles) {
  TUserIDArrType recs(2);
  recs[0] = {0x01020304, 0, "zhao", "赵"};
  recs[1].id = -2;
  const std::string bytes = UserIDRecsToBytes(recs);
  // A record takes 212 bytes: the id at 0, the first name's length at 8 and its 100 bytes from 9,
  // the second name's length at 109 and its bytes from 110, then two zero bytes at 210.
  ASSERT_EQ(bytes.size(), 2 * kUserIDRecSize);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(bytes[8], 4);
  EXPECT_EQ(bytes.substr(9, 4), "zhao");
  EXPECT_EQ(static_cast<uint8_t>(bytes[109]), 3u);  // three UTF-8 bytes
  EXPECT_EQ(bytes.substr(110, 3), "赵");
  EXPECT_EQ(bytes.substr(210, 2), std::string(2, '\0'));
  EXPECT_EQ(bytes.substr(212, 4), std::string("\xFE\xFF\xFF\xFF", 4));
  EXPECT_EQ(bytes.find_first_not_of('\0', 216), std::string::npos);

  TUserIDArrType back = UserIDRecsFromBytes(bytes);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].id, 0x01020304);
  EXPECT_EQ(back[0].um, "zhao");
  EXPECT_EQ(back[0].rm, "赵");
  EXPECT_EQ(back[1].id, -2);
}

TEST(UserIDRec, LongNamesAreCutAndLengthBytesBounded) {
  TUserIDArrType recs(1);
  recs[0].um = std::string(150, 'a');
  const std::string bytes = UserIDRecsToBytes(recs);
  EXPECT_EQ(static_cast<uint8_t>(bytes[8]), 100u);
  EXPECT_EQ(bytes[109], 0);  // the name never runs into the next field
  std::string forged = bytes;
  // The length byte claims more than the field can hold, so the reader must limit it to 100 or it
  // would run into the next field.
  forged[8] = static_cast<char>(250);
  EXPECT_EQ(UserIDRecsFromBytes(forged)[0].um.size(), 100u);
}

TEST(UserIDRec, StreamRoundTripAndRemainders) {
  std::vector<int32_t> ids;
  for (int32_t i = 1; i <= 1201; ++i) ids.push_back(i * 7);
  TUserIDArrType recs;
  ASSERT_TRUE(ReadUserIDRecStream(WriteUserIDStream(ids), recs));
  ASSERT_EQ(recs.size(), 1201u);
  EXPECT_EQ(recs[1200].id, 1201 * 7);

  // 213 inflated bytes are one record; the last byte is ignored.
  std::string one = UserIDRecsToBytes(TUserIDArrType(1, TUserIDRec{42, 0, {}, {}})) + "x";
  ASSERT_TRUE(ReadUserIDRecStream(ZipBytes(one), recs));
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].id, 42);

  // Empty input is a valid stream with no records, unlike invalid data, which returns false. Both
  // clear what recs held before.
  EXPECT_TRUE(ReadUserIDRecStream("", recs));
  EXPECT_TRUE(recs.empty());
  EXPECT_EQ(WriteUserIDStream({}), "");
  EXPECT_FALSE(ReadUserIDRecStream("not a zlib stream", recs));
  EXPECT_TRUE(recs.empty());
}

TEST(UserIDRec, StreamInflatesToSixtyFourMiBAtMost) {
  TUserIDArrType recs;
  // Zeros compress very well, so the input is small and the limit has to be applied to the
  // inflated size.
  const std::string big = ZipBytes(std::string(kMaxUserIDStream + kUserIDRecSize, '\0'));
  EXPECT_FALSE(ReadUserIDRecStream(big, recs));
  EXPECT_TRUE(recs.empty());
}
