/*
 * Tests the primitive readers and writers that move ints, doubles, strings and string lists
 * through a memory stream. Fixed byte strings pin the format, and reads on truncated or
 * inconsistent data show which default comes back and how far the position moves. The later tests
 * cover the conversions between string lists and JSON arrays, and the cut applied to over-long
 * short strings.
 */
#include <gtest/gtest.h>

#include <string>

#include "records/NetParser.h"
#include "sys/RefCounted.h"

namespace {

using TStream = TRef<TSharedMemory>;

TStream Empty() { return TStream::Adopt(new TSharedMemory()); }
TStream Of(const std::string& bytes) { return TStream::Adopt(NewSharedMemory(bytes)); }
// Builds counts and lengths by hand, lowest byte first, so that tests can state values no writer
// would produce.
std::string Le32(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

TEST(NetParser, FieldBytesAreLittleEndianWithoutPadding) {
  TStream s = Empty();
  WriteStreamString(*s, "");
  WriteStreamString(*s, "ab");
  WriteStreamInt(*s, -2);
  WriteStreamByte(*s, 0xAB);
  WriteStreamBool(*s, true);
  WriteStreamDouble(*s, 1.0);
  WriteStreamShortString(*s, "xyz");
  // Strings carry a four-byte length and short strings a single byte. -2 is FE FF FF FF in two's
  // complement, and the double 1.0 is 3FF0000000000000 in hex, stored from its low end. Literals
  // with NUL bytes need their explicit lengths.
  const std::string expected = std::string("\0\0\0\0", 4) + std::string("\x02\0\0\0ab", 6) + "\xFE\xFF\xFF\xFF" + "\xAB" +
                               "\x01" + std::string("\0\0\0\0\0\0\xF0\x3F", 8) + "\x03xyz";
  EXPECT_EQ(s->ToString(), expected);

  s->SetPosition(0);
  EXPECT_EQ(ReadStreamString(*s), "");
  EXPECT_EQ(ReadStreamString(*s), "ab");
  EXPECT_EQ(ReadStreamInt(*s), -2);
  EXPECT_EQ(ReadStreamByte(*s), 0xAB);
  EXPECT_TRUE(ReadStreamBool(*s));
  EXPECT_EQ(ReadStreamDouble(*s), 1.0);
  EXPECT_EQ(ReadStreamShortString(*s), "xyz");
  EXPECT_EQ(s->Remaining(), 0);
}

TEST(NetParser, TextBeyondAsciiSurvivesBothWays) {
  const std::string text = "消息 Grüße \xF0\x9F\x98\x80";
  TStream s = Empty();
  WriteStreamString(*s, text);
  // The length counts UTF-8 bytes, not characters: this text has 19 bytes, so the stream holds 23.
  EXPECT_EQ(s->Size(), 4 + static_cast<int64_t>(text.size()));
  s->SetPosition(0);
  EXPECT_EQ(ReadStreamString(*s), text);
}

TEST(NetParser, ShortReadsGiveDefaultsAndConsumeAsDocumented) {
  struct Case {
    const char* name;
    std::string bytes;
    // A length that is itself cut short is not consumed, while a complete but unusable one is, so
    // the position moves by 0 or by 4.
    int64_t consumed;  // bytes the read moves past
  };
  // ReadStreamString cases.
  const Case strings[] = {
      {"three bytes", std::string("\x05\0\0", 3), 0},
      {"count beyond the data", Le32(5) + "abc", 4},
      {"negative count", Le32(0xFFFFFFFF) + "abc", 4},
      {"hostile count", Le32(0x7FFFFFFF), 4},
  };
  for (const auto& c : strings) {
    TStream s = Of(c.bytes);
    EXPECT_EQ(ReadStreamString(*s), "") << c.name;
    EXPECT_EQ(s->Position(), c.consumed) << c.name;
  }

  TStream s = Of("\x01\x02\x03");
  // An int needs 4 bytes and a double 8. With only 3 left neither consumes anything, so the
  // single-byte reads below still see all three.
  EXPECT_EQ(ReadStreamInt(*s), 0);
  EXPECT_EQ(ReadStreamDouble(*s), 0);
  EXPECT_EQ(s->Position(), 0);
  EXPECT_EQ(ReadStreamByte(*s), 1);
  EXPECT_TRUE(ReadStreamBool(*s));  // any non-zero byte
  EXPECT_TRUE(ReadStreamBool(*s));
  EXPECT_FALSE(ReadStreamBool(*s));  // end of stream
  EXPECT_EQ(ReadStreamByte(*s), 0);

  // The literal is split because a hex escape takes in every hex digit after it: written together,
  // a and b would become part of the escape.
  TStream shortStr =
      Of("\x05"
         "ab");
  EXPECT_EQ(ReadStreamShortString(*shortStr), "");
  // Only the length byte is consumed; the two bytes that fall short of the promised five stay
  // unread.
  EXPECT_EQ(shortStr->Position(), 1);
  EXPECT_EQ(ReadStreamShortString(*Empty()), "");
}

TEST(NetParser, ArrayCountsNeverOutrunTheStream) {
  // A hostile count with no data: nothing read, nothing allocated by the count.
  TStringArray arr{"stale"};
  TStream s = Of(Le32(0x7FFFFFFF));
  ReadStreamStringArray(*s, arr);
  EXPECT_TRUE(arr.empty());
  EXPECT_EQ(s->Remaining(), 0);

  // A hostile count followed by two strings yields those two.
  TStream two = Of(Le32(0x7FFFFFFF) + Le32(1) + "a" + Le32(2) + "bc");
  // ReadStreamStrings appends to what the list holds, whereas ReadStreamStringArray above replaces
  // it.
  TStringList list{"kept"};
  ReadStreamStrings(*two, list);
  EXPECT_EQ(list, (TStringList{"kept", "a", "bc"}));

  // Not positive: no strings; fewer than 4 bytes: nothing consumed.
  TStream neg = Of(Le32(0x80000000) + Le32(1) + "a");
  ReadStreamStringArray(*neg, arr);
  EXPECT_TRUE(arr.empty());
  EXPECT_EQ(neg->Position(), 4);
  TStream tiny = Of(std::string("\x01\0", 2));
  ReadStreamStringArray(*tiny, arr);
  EXPECT_EQ(tiny->Position(), 0);
}

TEST(NetParser, StringArraysAndJsonConversions) {
  TStream s = Empty();
  WriteStreamStringArray(*s, {"a", "", "é"});
  WriteStreamStrings(*s, {"x"});
  WriteStreamJsonArray(*s, TJson());  // nil: count 0
  WriteStreamJsonArray(*s, TJson::object());
  WriteStreamJsonArray(*s, ParseJson(R"([1,"t",true,null])"));
  s->SetPosition(0);
  TStringArray a;
  ReadStreamStringArray(*s, a);
  EXPECT_EQ(a, (TStringArray{"a", "", "é"}));
  // Both writers produce the same format, so the array reader can also read what
  // WriteStreamStrings wrote.
  ReadStreamStringArray(*s, a);
  EXPECT_EQ(a, (TStringArray{"x"}));
  // Reads the two zero counts written for the null value and for the JSON object, neither of which
  // is an array.
  for (int i = 0; i < 2; ++i) {
    ReadStreamStringArray(*s, a);
    EXPECT_TRUE(a.empty());
  }
  ReadStreamStringArray(*s, a);
  // Numbers and booleans become their JSON text, while null becomes an empty string.
  EXPECT_EQ(a, (TStringArray{"1", "t", "true", ""}));
  EXPECT_EQ(s->Remaining(), 0);

  TStringList list{"z"};
  JsonArrayToStrings(ParseJson(R"([2,"y"])"), list);
  EXPECT_EQ(list, (TStringList{"z", "2", "y"}));
  EXPECT_TRUE(JsonArrayToStringArray(TJson::object()).empty());
  EXPECT_TRUE(StringsToStringArray(nullptr).empty());
  EXPECT_EQ(StringsToStringArray(&list), list);
  EXPECT_EQ(StringsToJsonArray(nullptr), TJson::array());
  EXPECT_EQ(StringsToJsonArray(&list).dump(), R"(["z","2","y"])");
}

TEST(NetParser, LongShortStringIsCutAtACharacterBoundary) {
  std::string text(254, 'a');
  text += "é";  // bytes 254 and 255: the character does not fit whole
  TStream s = Empty();
  WriteStreamShortString(*s, text);
  s->SetPosition(0);
  // One length byte allows at most 255 bytes, and the text has 256. Cutting at 255 would split the
  // two-byte character, so the cut falls back to 254.
  EXPECT_EQ(ReadStreamShortString(*s), std::string(254, 'a'));
  EXPECT_EQ(s->Remaining(), 0);
}

}  // namespace
