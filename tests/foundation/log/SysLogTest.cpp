/*
 * Checks the log's line format and its choice of file: the stamp, the running tag number, the
 * daily file name and the folder. Most tests replace the clock with a variable they move
 * themselves, then read the file back.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>

#include "TempDir.h"
#include "base/FileUtils.h"
#include "base/TimeUtilsEx.h"
#include "log/SysLog.h"

TEST(SysLog, LineFormatAndThreadsKeepLinesWhole) {
  TempDir dir;
  TSysLog log, other;  // two loggers on one file, as server and library
  log.SetLogDir(dir.path());
  other.SetLogDir(dir.path());
  constexpr int kLines = 500;
  const std::string payload(200, 'x');
  std::thread a([&] {
    for (int i = 0; i < kLines; ++i) log.LogByTime("A" + payload);
  });
  std::thread b([&] {
    for (int i = 0; i < kLines; ++i) other.LogByTime("B" + payload);
  });
  a.join();
  b.join();
  const std::string text = LoadTextFileUtf8(log.CurrentFileName());
  // getline removes only the \n, so the \r is still part of each line. A line mixed from both
  // threads would break the run of 200 x.
  const std::regex line(R"(\[\d\d:\d\d:\d\d\.\d\d\d\] tag:(\d+)  [AB]x{200}  \r)");
  std::istringstream in(text);
  std::string l;
  int count = 0;
  while (std::getline(in, l)) {
    ASSERT_TRUE(std::regex_match(l, line)) << l;
    ++count;
  }
  EXPECT_EQ(count, 2 * kLines);
  // The tag number belongs to the logger, not to the file: the file holds 1000 lines, but this
  // logger counted its own 500.
  EXPECT_EQ(log.Counter(), static_cast<uint64_t>(kLines));
}

TEST(SysLog, MidnightStartsANewFile) {
  TempDir dir;
  TSysLog log;
  log.SetLogDir(dir.path());
  auto t = FromDateTime(EncodeDateTime(2026, 3, 4, 23, 59, 59, 990), true);
  // The clock reads t by reference, so changing t moves the logger's time.
  log.SetClock([&] { return t; });
  log.LogByTime("before");
  // 23:59:59.990 plus 20 ms is 00:00:00.010 of the next day. The tag goes on to 2 in the new file.
  t += std::chrono::milliseconds(20);
  log.LogByTime("after");
  const std::string day1 = LoadTextFileUtf8(dir.file("2026-03-04.log"));
  const std::string day2 = LoadTextFileUtf8(dir.file("2026-03-05.log"));
  EXPECT_NE(day1.find("[23:59:59.990] tag:1  before  \r\n"), std::string::npos) << day1;
  EXPECT_NE(day2.find("[00:00:00.010] tag:2  after  \r\n"), std::string::npos) << day2;
}

// The stamp and the file follow the clock line by line, within a second, across seconds and
// days, backwards too; a new folder takes the next line.
TEST(SysLog, StampAndFileFollowTheClockAndTheFolder) {
  TempDir dir, other;
  TSysLog log;
  log.SetLogDir(dir.path());
  std::chrono::system_clock::time_point t;
  log.SetClock([&] { return t; });
  struct TStep {
    int Day, H, Mi, S, Ms;
    const char* Stamp;
    const char* File;
  };
  // The order of the steps matters, as each is a jump from the one before: within a second, to the
  // next, back over the hour, two days on, three days back. The last two differ only in date and
  // milliseconds, so the same time of day must not keep the old file.
  const TStep steps[] = {
      {4, 10, 0, 0, 5, "[10:00:00.005] tag:1  ", "2026-03-04.log"},
      {4, 10, 0, 0, 999, "[10:00:00.999] tag:2  ", "2026-03-04.log"},
      {4, 10, 0, 1, 0, "[10:00:01.000] tag:3  ", "2026-03-04.log"},
      {4, 9, 59, 59, 500, "[09:59:59.500] tag:4  ", "2026-03-04.log"},
      {6, 10, 0, 1, 20, "[10:00:01.020] tag:5  ", "2026-03-06.log"},
      {3, 10, 0, 1, 30, "[10:00:01.030] tag:6  ", "2026-03-03.log"},
  };
  for (const TStep& s : steps) {
    t = FromDateTime(EncodeDateTime(2026, 3, s.Day, s.H, s.Mi, s.S, s.Ms), true);
    log.LogByTime("x");
    const std::string text = LoadTextFileUtf8(dir.file(s.File));
    EXPECT_NE(text.find(std::string(s.Stamp) + "x  \r\n"), std::string::npos) << s.Stamp << " in " << s.File << ":\n" << text;
  }
  // The clock still stands at the last step, so the new folder gets a file for 3 March and the tag
  // goes on to 7.
  log.SetLogDir(other.path());
  log.LogByTime("moved");
  EXPECT_NE(LoadTextFileUtf8(other.file("2026-03-03.log")).find("[10:00:01.030] tag:7  moved  \r\n"), std::string::npos);
  log.SetLogFileNameFormat("yyyymmdd");
  // Log adds no stamp, tag or line end, so the file holds exactly this text.
  log.Log("plain\r\n");
  EXPECT_EQ(LoadTextFileUtf8(other.file("20260303.log")), "plain\r\n");
}

TEST(SysLog, RaiseErrorLogsAndThrows) {
  TempDir dir;
  // RaiseError writes to the shared logger, so that one is pointed at the temporary folder.
  SysLog().SetLogDir(dir.path());
  EXPECT_THROW(RaiseError("bad thing"), std::runtime_error);
  EXPECT_NE(LoadTextFileUtf8(SysLog().CurrentFileName()).find("Exception.Create ERROR:bad thing   \r\n"), std::string::npos);
}
