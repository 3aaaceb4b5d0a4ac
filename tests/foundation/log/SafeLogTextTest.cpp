/*
 * Checks how text from outside is made fit for the log: control bytes and broken UTF-8 become
 * visible escapes, and long text is cut. The last test sends such text through a real log file.
 */
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "base/FileUtils.h"
#include "log/SafeLogText.h"
#include "log/SysLog.h"

using namespace std::string_literals;

TEST(SafeLogText, ControlsAndBrokenUtf8AreEscaped) {
  // Inputs with a NUL need the s suffix, as a plain literal would end there. The C1 case is split
  // in two literals because \x9b would otherwise swallow the digits 31.
  struct {
    std::string in, out;
  } cases[] = {
      {"LOGIN", "LOGIN"},
      {"中文 ok", "中文 ok"},
      {"\x1b[2J\x07", "\\x1B[2J\\x07"},
      {"a\r\n[12:00:00.000] tag:1  fake"s, "a\\x0D\\x0A[12:00:00.000] tag:1  fake"},
      {"nul\0end"s, "nul\\x00end"},
      {"del\x7f", "del\\x7F"},
      {"\xc2\x9b"
       "31m",
       "\\u009B31m"},                                // C1 CSI
      {"\xff\xfe", "\\xFF\\xFE"},                    // never UTF-8
      {"\xc0\xaf", "\\xC0\\xAF"},                    // overlong '/'
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},           // a surrogate
      {"\xe4\xb8", "\\xE4\\xB8"},                    // truncated
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // above U+10FFFF
      {"back\\x1B", "back\\\\x1B"},                  // a literal escape stays told apart
  };
  for (const auto& c : cases) EXPECT_EQ(SafeLogText(c.in), c.out) << c.in;
}

TEST(SafeLogText, LongTextIsCutOnACharacterAndCounted) {
  EXPECT_EQ(SafeLogText(std::string(300, 'a')), std::string(256, 'a') + "...(300 bytes)");
  // Text exactly as long as the limit stays whole and gets no byte count.
  EXPECT_EQ(SafeLogText("abcdef", 6), "abcdef");
  // "中" is three bytes: a cut at 4 keeps one character, not one and a third.
  EXPECT_EQ(SafeLogText("中中", 4), "中...(6 bytes)");
  EXPECT_EQ(SafeLogText("", 4), "");
}

TEST(SafeLogText, ALogLineWithEscAndNulStaysOneCleanLine) {
  TempDir dir;
  TSysLog log;
  log.SetLogDir(dir.path());
  log.LogByTime("unknown command: " + SafeLogText("\x1b]0;owned\x07\0\r\n[00:00:00.000] tag:9  forged"s));
  const std::string text = LoadTextFileUtf8(log.CurrentFileName());
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  // Leaves out the last two bytes, the line's own CR LF. Any other line break fails here, so the
  // forged line cannot have become a line of its own.
  for (size_t i = 0; i + 2 < text.size(); ++i)
    EXPECT_GE(static_cast<unsigned char>(text[i]), 0x20u) << "control byte at " << i << ": " << text;
  EXPECT_NE(text.find("\\x1B]0;owned\\x07\\x00\\x0D\\x0A[00:00:00.000]"), std::string::npos) << text;
}
