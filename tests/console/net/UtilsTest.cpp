// GMTToLocal in three zones across their daylight-saving changes, and the small helpers.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

#include "TestSupport.h"
#include "console/net/ConsoleUtils.h"
#include "console/net/GMTToLocal.h"
#include "console/net/Stream.h"

using namespace corlane;

namespace {

/// TZ set for one scope.
class TZone {
 public:
  explicit TZone(const char* Zone) {
    if (const char* old = std::getenv("TZ")) FOld = old;
    ::setenv("TZ", Zone, 1);
    ::tzset();
  }
  ~TZone() {
    if (FOld.empty())
      ::unsetenv("TZ");
    else
      ::setenv("TZ", FOld.c_str(), 1);
    ::tzset();
  }

 private:
  std::string FOld;
};

struct TCase {
  const char* zone;
  int y, mo, d, h, mi;  // universal time
  int lh, lmi;          // local time of the same day... or the next
  int ldayShift;
};

TEST(ConsoleTime, GMTToLocalUsesTheOffsetInForceAtThatTime) {
  const TCase cases[] = {
      // Bias -480, no daylight saving: 8 hours later all year.
      {"Asia/Shanghai", 2024, 1, 15, 0, 0, 8, 0, 0},
      {"Asia/Shanghai", 2024, 7, 15, 20, 30, 4, 30, 1},
      // Central Europe: +1 until 01:00 UTC on the last Sunday of March, +2 after, +1 again in October.
      {"Europe/Berlin", 2024, 3, 31, 0, 30, 1, 30, 0},
      {"Europe/Berlin", 2024, 3, 31, 1, 30, 3, 30, 0},
      {"Europe/Berlin", 2024, 10, 27, 0, 30, 2, 30, 0},
      {"Europe/Berlin", 2024, 10, 27, 1, 30, 2, 30, 0},
      // US Eastern: -5 until 07:00 UTC on 10 March 2024, -4 after.
      {"America/New_York", 2024, 3, 10, 6, 30, 1, 30, 0},
      {"America/New_York", 2024, 3, 10, 7, 30, 3, 30, 0},
      {"America/New_York", 2024, 1, 10, 3, 0, 22, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.mo) + "/" + std::to_string(c.d) + " " + std::to_string(c.h));
    TZone zone(c.zone);
    const TDateTime utc = EncodeDateTime(c.y, c.mo, c.d, c.h, c.mi);
    const TDateTime expected = EncodeDateTime(c.y, c.mo, c.d, c.lh, c.lmi) + c.ldayShift;
    EXPECT_NEAR(GMTToLocal(utc), expected, 1.0 / 86400000.0);
  }
}

TEST(ConsoleUtils, WaitWhileNonZero) {
  std::atomic<int32_t> v{1};
  WaitWhileNonZero(v, 0);  // returns at once
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    v = 0;
  });
  WaitWhileNonZero(v, -1);
  EXPECT_EQ(v.load(), 0);
  t.join();
  EXPECT_EQ(GetHostNetType("10.1.2.3"), 0);
  EXPECT_TRUE(IsMainThread());
  bool off = true;
  std::thread([&] { off = IsMainThread(); }).join();
  EXPECT_FALSE(off);
}

TEST(ConsoleUtils, TemporaryFileStreamsGoWithTheirObject) {
  TempDir dir;
  std::string name;
  {
    TTempFileStream s(dir.path());
    name = s.FileName();
    EXPECT_EQ(s.Write("abcdef", 6), 6u);
    EXPECT_EQ(s.Size(), 6);
    s.SetPosition(2);
    char b[4] = {};
    EXPECT_EQ(s.Read(b, 3), 3u);
    EXPECT_EQ(std::string(b, 3), "cde");
    EXPECT_TRUE(s.SaveToFile(dir.file("copy")));
  }
  EXPECT_FALSE(std::filesystem::exists(name));
  EXPECT_EQ(std::filesystem::file_size(dir.file("copy")), 6u);
  EXPECT_THROW(TFileStream(dir.file("missing"), TFileStream::TMode::OpenRead), std::runtime_error);
}

}  // namespace
