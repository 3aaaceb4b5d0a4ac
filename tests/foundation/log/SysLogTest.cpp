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
  const std::regex line(R"(\[\d\d:\d\d:\d\d\.\d\d\d\] tag:(\d+)  [AB]x{200}  \r)");
  std::istringstream in(text);
  std::string l;
  int count = 0;
  while (std::getline(in, l)) {
    ASSERT_TRUE(std::regex_match(l, line)) << l;
    ++count;
  }
  EXPECT_EQ(count, 2 * kLines);
  EXPECT_EQ(log.Counter(), static_cast<uint64_t>(kLines));
}

TEST(SysLog, MidnightStartsANewFile) {
  TempDir dir;
  TSysLog log;
  log.SetLogDir(dir.path());
  auto t = FromDateTime(EncodeDateTime(2026, 3, 4, 23, 59, 59, 990), true);
  log.SetClock([&] { return t; });
  log.LogByTime("before");
  t += std::chrono::milliseconds(20);
  log.LogByTime("after");
  const std::string day1 = LoadTextFileUtf8(dir.file("2026-03-04.log"));
  const std::string day2 = LoadTextFileUtf8(dir.file("2026-03-05.log"));
  EXPECT_NE(day1.find("[23:59:59.990] tag:1  before  \r\n"), std::string::npos) << day1;
  EXPECT_NE(day2.find("[00:00:00.010] tag:2  after  \r\n"), std::string::npos) << day2;
}

TEST(SysLog, RaiseErrorLogsAndThrows) {
  TempDir dir;
  SysLog().SetLogDir(dir.path());
  EXPECT_THROW(RaiseError("bad thing"), std::runtime_error);
  EXPECT_NE(LoadTextFileUtf8(SysLog().CurrentFileName()).find("Exception.Create ERROR:bad thing   \r\n"), std::string::npos);
}
