/*
 * Compares the quick JSON reader with the full parser. The quick reader may decline a text, but
 * whatever it accepts must give the same value, down to the number kind. Fixed lists pin what it
 * takes and what it leaves, and random texts search for disagreements between the two.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/JsonQuickParse.h"
#include "base/SuperObjectEx.h"

namespace {

// The value's text with each value's exact kind (signed, unsigned, string ...) spelled out.
std::string Shape(const TJson& v) {
  // The type number in front separates values that print alike, such as 1 held as signed and 1
  // held as unsigned.
  std::string out = std::to_string(static_cast<int>(v.type())) + ":";
  if (v.is_structured()) {
    for (const auto& [k, e] : v.items()) out += "(" + k + "=" + Shape(e) + ")";
    return out;
  }
  // The replace handler keeps dump from throwing on invalid UTF-8 inside a string.
  return out + v.dump(-1, ' ', true, TJson::error_handler_t::replace);
}

// Where the quick reader takes the text, the full parser takes it too and builds the same value.
void ExpectSameAsFullParser(const std::string& text) {
  TJson quick;
  // Declining passes silently here, so callers that expect a text to be taken must check that
  // themselves.
  if (!QuickParseJson(text, quick)) return;
  // With exceptions off, a malformed text comes back as a discarded value.
  const TJson full = TJson::parse(text, nullptr, false);
  ASSERT_FALSE(full.is_discarded()) << text;
  EXPECT_EQ(Shape(quick), Shape(full)) << text;
}

TEST(JsonQuickParse, TakesHeadsAsTheFullParserReadsThem) {
  const std::string taken[] = {
      R"({"UserName":"alice","CompanyID":1,"Ticket":"AB12","LoginDevice":0})",
      R"( { "a" : [ 1 , -2 , 0 , -0 , true , false , null , "" , { } , [ ] ] } )",
      "{\"k\":\"\\u4e2d\\u6587 \\\"q\\\" \\\\ \\/ \\b\\f\\n\\r\\t\\u0000\"}",
      R"({"smile":"\ud83d\ude00","A":"\u00E9"})",
      R"({"dup":1,"other":2,"dup":"last"})",
      R"({"big":18446744073709551,"neg":-922337203685477580,"max":9999999999999999999})",
      R"(["x",{"Request-Session":{"io":"{G}"}},[[["deep"]]]])",
      "\t\r\n\"top\"\n",
      "17",
      "null",
  };
  for (const std::string& text : taken) {
    TJson quick;
    EXPECT_TRUE(QuickParseJson(text, quick)) << text;
    ExpectSameAsFullParser(text);
  }
}

TEST(JsonQuickParse, LeavesTheRestToTheFullParser) {
  // Valid JSON is mixed with broken text here: 1.5, the raw character and the 20-digit number are
  // well formed yet still left. False therefore means "not handled", not "invalid".
  const std::string left[] = {
      R"({"f":1.5})",
      R"({"e":1e3})",
      R"({"raw":"中"})",
      "{\"ctl\":\"a\tb\"}",
      R"({"lone":"\udc00"})",
      R"({"half":"\ud83d"})",
      R"({"x":"\q"})",
      R"({"n":01})",
      R"({"n":-})",
      R"({"long":12345678901234567890})",
      R"({"a":1,})",
      R"({"a" 1})",
      R"([1 2])",
      R"({"a":1} x)",
      R"({"a":tru})",
      "",
      "   ",
      "\xEF\xBB\xBF{}",
      R"({"a":"unterminated)",
      std::string(64, '[') + std::string(64, ']'),
  };
  for (const std::string& text : left) {
    TJson quick;
    EXPECT_FALSE(QuickParseJson(text, quick)) << text;
    // ParseJson still gives what the full parser gives.
    const TJson full = TJson::parse(text, nullptr, false);
    if (!full.is_discarded() && text.size() < 100) {
      EXPECT_EQ(Shape(ParseJson(text)), Shape(full)) << text;
    }
  }
  // For malformed text ParseJson gives null instead of throwing.
  EXPECT_TRUE(ParseJson(R"({"a":1,})").is_null());
}

// Texts built from heads-like pieces and then damaged at random: wherever the quick reader
// answers, it agrees with the full parser.
TEST(JsonQuickParse, AgreesWithTheFullParserOnDamagedTexts) {
  // Some pieces are broken on purpose: a lone quote can open a string that swallows the pieces
  // after it.
  const std::string pieces[] = {"{",
                                "}",
                                "[",
                                "]",
                                ",",
                                ":",
                                "\"k\"",
                                "\"\\u4e2d\"",
                                "\"\\ud83d\\ude00\"",
                                "1",
                                "-7",
                                "0",
                                "true",
                                "null",
                                " ",
                                "\"v\"",
                                "1.5",
                                "\"\\n\"",
                                "\\",
                                "\"",
                                "\xc3\xa9",
                                "\xff",
                                "99999999999999999999",
                                "-0",
                                "\"\\u00\""};
  // The fixed seed repeats the same texts on each run with a given standard library.
  std::mt19937 rng(7);
  std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
  int taken = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int n = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) text += pieces[pick(rng)];
    ExpectSameAsFullParser(text);
    TJson quick;
    taken += QuickParseJson(text, quick);
    // A well-formed object around it too.
    const std::string wrapped = "{\"a\":" + text + "}";
    ExpectSameAsFullParser(wrapped);
    taken += QuickParseJson(wrapped, quick);
  }
  // Guards against an empty success: a reader that declined everything would pass each comparison
  // above. Of 40000 attempts, more than 1000 must be taken.
  EXPECT_GT(taken, 1000);
}

}  // namespace
