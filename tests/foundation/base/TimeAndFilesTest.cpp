/*
 * Checks date conversion, file helpers and address lookup against the real clock, file system and
 * resolver. Dates are day counts with the time as a fraction. The file tests each work in their
 * own TempDir, and look at sizes, modes and leftover files as well as at the returned text.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iterator>

#include "TempDir.h"
#include "base/FileUtils.h"
#include "base/NetWinsock2.h"
#include "base/TimeUtilsEx.h"

TEST(Time, DateTimeEncodingAndBias) {
  // Day 0 is 1899-12-30, and 1970-01-01 lies 25569 days later.
  EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 30), 0.0);
  EXPECT_DOUBLE_EQ(EncodeDateTime(1970, 1, 1), 25569.0);
  TDateTime t;
  ASSERT_TRUE(TextToDateTime("2026-12-16 04:05:06", t));
  EXPECT_EQ(DateTimeToText(t), "2026-12-16 04:05:06");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd", t), "2026-12-16");
  // After "hh" the letters "mm" mean minutes, giving 05, while in the date format above they mean
  // the month, 12.
  EXPECT_EQ(FormatDateTime("hh:mm:ss.zzz", t), "04:05:06.000");
  EXPECT_FALSE(TextToDateTime("16/12/2026", t));
  EXPECT_FLOAT_EQ(MinutesToDays(720.0f), 0.5f);
  // A Windows bias is UTC minus local.
  const time_t now = std::time(nullptr);
  tm lt{};
  localtime_r(&now, &lt);
  // tm_gmtoff counts seconds east of UTC, hence the minus: at UTC+2 it is 7200, which makes -120
  // minutes.
  EXPECT_FLOAT_EQ(LocalTimeBias(), MinutesToDays(static_cast<float>(-lt.tm_gmtoff / 60)));
}

TEST(Files, TextFilesAndPlainNames) {
  TempDir dir;
  const std::string f = dir.file("a.txt");
  ASSERT_TRUE(SaveTextFileUtf8(f, "héllo", false));
  // The é takes two bytes, so the text has 6; the other 3 are the size of a UTF-8 byte order mark,
  // which loading does not return.
  EXPECT_EQ(FileSizeOf(f), 3 + 6);
  EXPECT_EQ(LoadTextFileUtf8(f), "héllo");
  ASSERT_TRUE(SaveTextFileUtf8(f, "!", true));
  EXPECT_EQ(LoadTextFileUtf8(f), "héllo!");
  EXPECT_EQ(LoadTextFileUtf8(dir.file("missing")), "");
  EXPECT_FALSE(SaveTextFileUtf8(dir.file("no/such/dir/x"), "x", false));
  EXPECT_EQ(DirectorySize(dir.path()), FileSizeOf(f));
  EXPECT_EQ(DirectorySize(dir.file("none")), 0);
  // Separators of both kinds are refused, and so are names that begin or end with two dots.
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "..x", "x.."}) EXPECT_FALSE(JoinPlainName("/data", bad)) << bad;
  EXPECT_EQ(*JoinPlainName("/data", "123.txt"), "/data/123.txt");
}

TEST(Files, WholeFileReplacedThroughATemporaryFile) {
  TempDir dir;
  const std::string f = dir.file("groups.json");
  ASSERT_TRUE(WriteWholeFile(f, "old"));
  // The second write replaces longer content over an existing file and also sets the requested
  // mode.
  ASSERT_TRUE(WriteWholeFile(f, std::string(100000, 'n'), 0600));
  EXPECT_EQ(LoadFileBytes(f), std::string(100000, 'n'));
  struct stat st {};
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(WriteWholeFile(f, ""));
  EXPECT_EQ(FileSizeOf(f), 0);
  EXPECT_FALSE(WriteWholeFile(dir.file("no/such/dir/x"), "x"));
  // Only the file itself is left: no temporary file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(Address, Helpers) {
  EXPECT_EQ(ResolveHostAddress("localhost"), "127.0.0.1");
  EXPECT_EQ(ResolveHostAddress("."), "127.0.0.1");
  EXPECT_EQ(IPToAddr("."), 0u);
  EXPECT_EQ(IPToAddr(""), 0u);
  EXPECT_EQ(IPToAddr("*_*"), 0u);
  // The first octet sits in the lowest byte, so 127 (0x7F) comes last in the hex number.
  EXPECT_EQ(IPToAddr("127.0.0.1"), 0x0100007Fu);
  EXPECT_EQ(HostNameToIP("no-such-host.invalid"), "");
}
