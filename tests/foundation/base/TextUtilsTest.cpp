/*
 * Checks the string helpers for splitting, list handling, hashing, hex, Base64 and paths, and the
 * form of new GUID strings. Several helpers change their argument in place, so those tests look at
 * both the return value and the variable afterwards. The hash test recomputes StringHashMod from
 * HashLittle and Utf8ToUtf16 and compares the two results.
 */
#include <gtest/gtest.h>

#include "base/Identifiers.h"
#include "base/TextUtils.h"

TEST(TextUtils, SplitFirst) {
  struct Case {
    const char* src;
    bool remove;
    const char* result;
    const char* rest;
  };
  // With remove set, "a,b,c" shrinks to "b,c"; without it the source stays whole. Text without a
  // separator is returned entire and leaves an empty rest, and a leading separator gives an empty
  // first part.
  const Case cases[] = {
      {"abc", true, "abc", ""}, {"a,b,c", true, "a", "b,c"}, {"a,b,c", false, "a", "a,b,c"}, {",x", true, "", "x"}};
  for (const auto& c : cases) {
    std::string s = c.src;
    EXPECT_EQ(SplitFirst(s, ",", c.remove), c.result) << c.src;
    EXPECT_EQ(s, c.rest) << c.src;
  }
}

TEST(TextUtils, DelimitedAndLists) {
  // A space separates items just as the comma does, unless quotes enclose it, so "d e" stays one
  // item.
  EXPECT_EQ(DelimitedToStringList(",", "a,b c,\"d e\""), (TStringList{"a", "b", "c", "d e"}));
  EXPECT_EQ(DelimitedToStringList(";", "x;;y"), (TStringList{"x", "", "y"}));
  TStringList l{"b", "A", "a", "C", "B"};
  SortUniqueStrings(l);
  // Strings differing only in case count as duplicates, and here the earlier spelling survives:
  // "A" over "a" and "b" over "B".
  EXPECT_EQ(l, (TStringList{"A", "b", "C"}));
  TStringList r{"x", "X", "x", "y"};
  // Unlike the sort above, removal respects case, so "X" stays.
  RemoveAllStrings(r, "x");
  EXPECT_EQ(r, (TStringList{"X", "y"}));
}

TEST(TextUtils, StringHashModHashesUtf16) {
  // lookup3's published values for hashlittle.
  EXPECT_EQ(HashLittle("", 0, 0), 0xdeadbeefu);
  EXPECT_EQ(HashLittle("Four score and seven years ago", 30, 0), 0x17770551u);
  // The text is hashed as UTF-16LE, also beyond ASCII and the BMP.
  for (const std::string& text : {std::string("alice"), std::string("中文"), std::string("a\xF0\x9F\x98\x80"),
                                  std::string(128, 'k'), std::string(129, 'l'), std::string()}) {
    const std::u16string w = Utf8ToUtf16(text);
    std::string bytes;
    // The low byte goes first, which fixes the hash input independently of the machine's byte
    // order.
    for (char16_t c : w) bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    const auto h = static_cast<int32_t>(HashLittle(bytes.data(), bytes.size(), 0));
    // Widening before the negation matters: the lowest int32_t has no positive counterpart in 32
    // bits.
    const int64_t expect = (h < 0 ? -static_cast<int64_t>(h) : h) % 1021;
    EXPECT_EQ(StringHashMod(text, 1021), expect) << text;
  }
  // One unit for "a" and a surrogate pair for the emoji make three.
  EXPECT_EQ(Utf8ToUtf16("a\xF0\x9F\x98\x80").size(), 3u);
  // A modulus of zero or less gives 0, so there is no division by zero.
  for (int n : {0, -3}) EXPECT_EQ(StringHashMod("anything", n), 0);
  for (int i = 0; i < 200; ++i) {
    const int32_t v = StringHashMod(NewGuidString(), 7);
    EXPECT_TRUE(v >= 0 && v < 7);
  }
}

TEST(TextUtils, HexAndSmallHelpers) {
  EXPECT_EQ(HexToInt("fF"), 255);
  EXPECT_EQ(HexToInt("FFFFFFFF"), -1);
  EXPECT_THROW(HexToInt("1G"), std::invalid_argument);
  // Only whole pairs count: 41 and 42 become "AB" and the odd last 6 is dropped.
  EXPECT_EQ(HexToBytes("41426"), "AB");
  std::string p = "/a";
  IncludeBackslash(p);
  EXPECT_EQ(p, "/a/");
  IncludeBackslash(p);
  EXPECT_EQ(p, "/a/");
  EXPECT_EQ(ExtractFileNameNoExt("/x/y/server.exe"), "server");
  int32_t v = 9;
  // From 9, the upper bound, the counter wraps to 1, and the next call goes on to 2; v is updated
  // in place.
  EXPECT_EQ(IncWithWrap(v, 1, 9), 1);
  EXPECT_EQ(IncWithWrap(v, 1, 9), 2);
  EXPECT_EQ(Int64Hi(0x123456789ABCDEF0LL), 0x12345678);
  std::string out;
  EXPECT_TRUE(Base64Decode(Base64Encode("any bytes\x01"), out));
  EXPECT_EQ(out, "any bytes\x01");
  // Three characters without padding are not a full Base64 group, so decoding reports failure.
  EXPECT_FALSE(Base64Decode("abc", out));
}

TEST(Identifiers, GuidForm) {
  const std::string g = NewGuidString();
  // 32 hex digits, 4 hyphens and 2 braces make 38. The brace takes index 0, so the third group,
  // which starts with the version digit, begins at index 15.
  ASSERT_EQ(g.size(), 38u);
  EXPECT_EQ(g.front(), '{');
  EXPECT_EQ(g[15], '4');  // version 4
  EXPECT_EQ(g, UpperCase(g));
  EXPECT_NE(g, NewGuidString());
}
