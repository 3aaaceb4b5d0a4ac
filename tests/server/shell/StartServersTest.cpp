/*
 * Checks which server blocks StartServers runs for a keyword, what it reports when a start throws,
 * and how RaiseDescriptorLimit changes the process's soft limit. Every test creates a Fixture
 * first, which points the log at its own directory; the blocks' start functions record their keys
 * in that fixture, and the log checks read the text back through ProcessLogText. No port is
 * opened: a started server is just a shared int.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "LogText.h"
#include "TempDir.h"
#include "base/FileUtils.h"
#include "log/SysLog.h"
#include "shell/DescriptorLimit.h"
#include "shell/StartServers.h"

namespace {
struct Fixture {
  TempDir dir;
  std::vector<std::string> started;
  Fixture() { SysLog().SetLogDir(dir.path()); }
  // The start function captures this, so the fixture must outlive the blocks made from it. With
  // fails set it throws before recording the key, so started lists successful starts only.
  TServerBlock Block(const std::string& key, const std::string& log, bool before = false, bool fails = false) {
    return {key, log, before, [this, key, fails]() -> TRunningServer {
              if (fails) throw std::runtime_error("port in use");
              started.push_back(key);
              return std::make_shared<int>(1);
            }};
  }
  std::string Log() { return ProcessLogText(); }
};
}  // namespace

TEST(StartServers, SelectsByExactKeywordInOrder) {
  Fixture f;
  const std::vector<TServerBlock> blocks = {f.Block("router", "R-ok"), f.Block("login", "L-ok", true), f.Block("file", "F1"),
                                            f.Block("file", "F2"), TServerBlock{"msg", "", false, {}}};
  // The empty keyword selects all five blocks. The msg block has an empty start function, so four
  // servers come back and the run still counts as a success.
  TStartResult all = StartServers("", blocks, 0);
  EXPECT_FALSE(all.Failed);
  EXPECT_EQ(f.started, (std::vector<std::string>{"router", "login", "file", "file"}));
  EXPECT_EQ(all.Servers.size(), 4u);
  const std::string log = f.Log();
  EXPECT_LT(log.find("R-ok"), log.find("L-ok"));
  EXPECT_NE(log.find("the msg server is not part of this build"), std::string::npos);
  EXPECT_NE(log.find("全部服务成功运行完毕！"), std::string::npos);

  // The fixture keeps adding to started across calls, so it is emptied before the next selection
  // is checked.
  f.started.clear();
  TStartResult files = StartServers("file", blocks, 0);
  EXPECT_EQ(f.started, (std::vector<std::string>{"file", "file"}));  // file and picture file together
  EXPECT_FALSE(files.Failed);

  f.started.clear();
  EXPECT_TRUE(StartServers("Router", blocks, 0).Failed);  // case-sensitive: nothing runs, and that is no success
  EXPECT_TRUE(StartServers("msg", blocks, 0).Failed);     // selected but not built
  EXPECT_TRUE(f.started.empty());
}

TEST(StartServers, AFailedStartStopsTheRest) {
  Fixture f;
  const std::vector<TServerBlock> blocks = {f.Block("router", "R-ok"), f.Block("login", "L-ok", false, true),
                                            f.Block("im", "I-ok")};
  TStartResult r = StartServers("", blocks, 0);
  EXPECT_TRUE(r.Failed);
  EXPECT_EQ(r.FailedKeyword, "login");
  EXPECT_EQ(f.started, (std::vector<std::string>{"router"}));
  // The router handle stays in the result although login threw after it; im was never reached.
  EXPECT_EQ(r.Servers.size(), 1u);
  EXPECT_NE(f.Log().find("the login server failed to start: port in use"), std::string::npos);
  EXPECT_EQ(f.Log().find("全部服务成功运行完毕！"), std::string::npos);
}

TEST(DescriptorLimit, SoftIsRaisedToHardAndBothAreLogged) {
  Fixture f;
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 256;
  // This check comes before the limit is lowered, so a skipped test has nothing to restore.
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max <= 256) GTEST_SKIP() << "hard limit too low to test";
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  const TDescriptorLimit got = RaiseDescriptorLimit();
  // Limits belong to the whole process: the raised value is read back and the saved one restored
  // before the expectations run.
  rlimit now{};
  ::getrlimit(RLIMIT_NOFILE, &now);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_TRUE(got.Raised);
  EXPECT_EQ(got.Before, 256u);
  EXPECT_EQ(now.rlim_cur, got.Soft);
  EXPECT_GT(got.Soft, 256u);
  if (saved.rlim_max != RLIM_INFINITY) {
    EXPECT_EQ(got.Soft, saved.rlim_max);
  }
  EXPECT_NE(f.Log().find("descriptor limit: soft 256 -> " + std::to_string(got.Soft) + ", hard "), std::string::npos) << f.Log();
}
