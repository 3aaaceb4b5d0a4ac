/*
 * Checks how ParseJson turns text into TJson and how the Json helpers read, write, search and join
 * such values. The first test builds one object and reads it through JsonText and JsonInt, which
 * fall back to an empty string or 0 instead of throwing. The second covers refused input, the
 * nesting limit, ASCII output and arrays.
 */
#include <gtest/gtest.h>

#include "base/SuperObjectEx.h"

TEST(Json, Coercions) {
  const TJson o = ParseJson(R"({"s":"12","n":34,"f":5.0,"b":true,"z":null,"t":"abc","neg":"-7","big":"99999999999"})");
  ASSERT_TRUE(IsJsonObject(o));
  EXPECT_EQ(JsonText(o, "s"), "12");
  EXPECT_EQ(JsonText(o, "n"), "34");
  EXPECT_EQ(JsonText(o, "f"), "5");
  EXPECT_EQ(JsonText(o, "b"), "true");
  EXPECT_EQ(JsonText(o, "z"), "");
  EXPECT_EQ(JsonText(o, "absent"), "");
  EXPECT_EQ(JsonInt(o, "s"), 12);  // "companyid" travels as a string
  EXPECT_EQ(JsonInt(o, "n"), 34);
  EXPECT_EQ(JsonInt(o, "neg"), -7);
  EXPECT_EQ(JsonInt(o, "t"), 0);
  EXPECT_EQ(JsonInt(o, "b"), 0);
  // 99999999999 exceeds a 32-bit integer, and the result is 0 rather than a wrapped or clamped
  // number.
  EXPECT_EQ(JsonInt(o, "big"), 0);
  EXPECT_EQ(JsonInt(o, "absent"), 0);
}

TEST(Json, ParsingAndWriting) {
  EXPECT_TRUE(ParseJson("").is_null());
  EXPECT_TRUE(ParseJson("{bad").is_null());
  EXPECT_TRUE(ParseJson(std::string(65, '[') + std::string(65, ']')).is_null());
  // 64 nested arrays are the deepest accepted input; one more level makes the result null, just as
  // malformed text does.
  EXPECT_FALSE(ParseJson(std::string(64, '[') + std::string(64, ']')).is_null());
  // Brackets and escaped quotes inside strings neither hide nor add depth.
  const std::string deep = std::string(65, '[') + std::string(65, ']');
  // A depth counter that took these 70 quoted brackets for real ones would drop far below zero and
  // let the 65 levels that follow pass.
  const std::string closers = "\"\\\"" + std::string(70, ']') + "\"";  // "\"]]]...]"
  EXPECT_TRUE(ParseJson("[" + closers + "," + deep + "]").is_null());
  EXPECT_TRUE(ParseJson("{\"k\":" + closers + ",\"d\":" + deep + "}").is_null());
  const TJson shallow = ParseJson("{\"s\":\"" + std::string(70, '[') + "\\\"{\"}");
  ASSERT_TRUE(IsJsonObject(shallow));
  EXPECT_EQ(JsonText(shallow, "s"), std::string(70, '[') + "\"{");
  TJson o = NewJsonObject();
  o["name"] = "中";
  o["a"] = 1;
  EXPECT_EQ(JsonToAscii(o), R"({"name":"\u4e2d","a":1})");  // order kept, pure ASCII
  // These bytes are not valid UTF-8, which a strict JSON writer would answer with an exception.
  o["bad"] = std::string("\xFF\xFE");
  EXPECT_NO_THROW(JsonToAscii(o));
  TJson arr = ParseJson(R"([{"id":"1"},{"id":2}])");
  // The comparison is by text, so "2" finds the element whose id is the number 2, at index 1.
  EXPECT_EQ(JsonArrayIndexOf("id", "2", arr), 1);
  EXPECT_EQ(JsonArrayIndexOf("id", "3", arr), -1);
  TJson dest = NewJsonArray();
  AppendJsonArray(arr, dest);
  AppendJsonArray(arr, dest);
  EXPECT_EQ(dest.size(), 4u);
  // An unreadable file gives an empty-handed caller an object, not the null that ParseJson returns
  // for bad text.
  EXPECT_TRUE(IsJsonObject(ParseJsonFile("/nonexistent.json")));
}
