#include <gtest/gtest.h>

#include <cstdint>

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
  EXPECT_EQ(JsonInt(o, "big"), 0);
  EXPECT_EQ(JsonInt(o, "absent"), 0);
}

TEST(Json, ParsingAndWriting) {
  EXPECT_TRUE(ParseJson("").is_null());
  EXPECT_TRUE(ParseJson("{bad").is_null());
  EXPECT_TRUE(ParseJson(std::string(65, '[') + std::string(65, ']')).is_null());
  EXPECT_FALSE(ParseJson(std::string(64, '[') + std::string(64, ']')).is_null());
  // Brackets and escaped quotes inside strings neither hide nor add depth.
  const std::string deep = std::string(65, '[') + std::string(65, ']');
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
  o["bad"] = std::string("\xFF\xFE");
  EXPECT_NO_THROW(JsonToAscii(o));
  TJson arr = ParseJson(R"([{"id":"1"},{"id":2}])");
  EXPECT_EQ(JsonArrayIndexOf("id", "2", arr), 1);
  EXPECT_EQ(JsonArrayIndexOf("id", "3", arr), -1);
  TJson dest = NewJsonArray();
  AppendJsonArray(arr, dest);
  AppendJsonArray(arr, dest);
  EXPECT_EQ(dest.size(), 4u);
  EXPECT_TRUE(IsJsonObject(ParseJsonFile("/nonexistent.json")));
}

// The quick path and the value's own writer give the same bytes, whatever the text holds.
TEST(Json, AppendJsonAsciiStringWritesWhatJsonToAsciiWrites) {
  const std::string cases[] = {"",         "u1",      "a b~{}[]:,",   "say \"hi\"",        "back\\slash",     "tab\tnew\nline\r",
                               "\x01\x1f", "del\x7f", "\xe4\xb8\xad", "bad \xff\xfe utf8", "\xf0\x9f\x98\x80"};
  for (const std::string& text : cases) {
    std::string out = "x";
    AppendJsonAsciiString(out, text);
    EXPECT_EQ(out, "x" + TJson(text).dump(-1, ' ', true, TJson::error_handler_t::replace)) << text;
  }
}

// JsonToAscii writes what the library's compact ASCII dump writes, for every kind of value.
TEST(Json, JsonToAsciiWritesTheLibrarysCompactAsciiDump) {
  TJson nested = NewJsonObject();
  nested["UserInfo"] = {{"truename", "\xe4\xb8\xad"}, {"mobile", ""}, {"mail", "a\"b"}};
  nested["list"] = TJson::array({1, -2, 3u, 1.5, -0.25, 1e300, true, false, nullptr, "x", TJson::array(), NewJsonObject()});
  nested["bad"] = "\xff\xfe";
  nested["ctl"] = "\x01\n\x7f";
  nested["big"] = UINT64_MAX;
  nested["small"] = INT64_MIN;
  nested["\xe6\x96\x87 key"] = 0;
  const TJson values[] = {nested,          TJson(),     TJson(true),          TJson(7),
                          TJson(-7),       TJson(2.5),  TJson("plain"),       TJson::array(),
                          NewJsonObject(), TJson(1e-7), TJson::binary({1, 2})};
  for (const TJson& v : values) EXPECT_EQ(JsonToAscii(v), v.dump(-1, ' ', true, TJson::error_handler_t::replace));
}
