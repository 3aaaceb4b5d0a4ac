/*
 * Checks the path of a login from the library binding to the heads of its answer, using a stub
 * libTessaloy.so with few exports. The binding tests cover a library that is not there, exports
 * that are not there, and the release of returned texts. The answer test turns raw texts into
 * heads. The pool tests hold worker threads inside the stub's "block" call and watch what happens
 * to logins posted meanwhile. The stub's counters and its release flag live in the library and are
 * shared by the tests, so they are compared by difference or rearmed.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "TempDir.h"
#include "TestKeys.h"
#include "tessaloy/LoginValidatePool.h"
#include "tessaloy/TessaloyBinding.h"
#include "tessaloy/UserValidateAnswer.h"

namespace {

template <class F>
F StubFn(const TTessaloyBinding&, const char* name) {
  // RTLD_NOLOAD yields a handle only if the library is already in the process, so a binding must
  // have loaded it first. Closing the handle drops just this extra reference; the function stays
  // valid as long as the binding keeps the library loaded.
  void* h = ::dlopen(ORV_STUB_FOLDER "/libTessaloy.so", RTLD_NOW | RTLD_NOLOAD);
  F f = reinterpret_cast<F>(::dlsym(h, name));
  ::dlclose(h);
  return f;
}

TEST(TessaloyBindingTest, MissingLibraryStopsWithTheMessage) {
  TempDir dir;
  InstallTestKeys(dir.path());
  TTessaloyBinding binding;
  try {
    binding.Load(dir.path());
    FAIL() << "loaded from an empty folder";
  } catch (const std::runtime_error& e) {
    // The text is compared exactly, ".dll" included, although the library looked for here is a
    // .so.
    EXPECT_STREQ(e.what(), "Failed to load Tessaloy.dll");
  }
  EXPECT_FALSE(binding.Loaded());
  // An unloaded binding does nothing at all.
  EXPECT_EQ(binding.ValidateUserEx("{}"), std::nullopt);
  EXPECT_EQ(binding.GetGlobalID(9), 0);
  binding.dbhandle("{}", nullptr, 0, nullptr);
}

TEST(TessaloyBindingTest, MissingExportsStayEmptyAndDoNothing) {
  TTessaloyBinding binding;
  binding.Load(ORV_STUB_FOLDER);
  ASSERT_TRUE(binding.Loaded());
  const auto& e = binding.Exports();
  EXPECT_NE(e.ValidateUserEx, nullptr);
  EXPECT_NE(e.GetGlobalID, nullptr);
  EXPECT_EQ(e.GetUserTotal, nullptr);
  EXPECT_EQ(e.dbhandle, nullptr);
  // The stub answers type * 10. Functions it does not export give a neutral result instead: 0,
  // false or no value.
  EXPECT_EQ(binding.GetGlobalID(9), 90);
  EXPECT_EQ(binding.GetUserTotal(), 0);
  EXPECT_EQ(binding.GetCompanysAndViews(1), std::nullopt);
  EXPECT_EQ(binding.OfflineMessagePickUp("{}"), std::nullopt);
  EXPECT_FALSE(binding.AnalysLastActive("{}"));
  binding.dbhandle("{\"requesttype\":\"GetUserInfo\"}", "x", 1, "ctx");
  binding.SetDbHandleCallback(nullptr);
  EXPECT_EQ(binding.OfflineMessageStore("{}"), 0);
  binding.RefreshUserCache();

  // Every result goes back through DllFreeMem, nil included.
  auto freeCalls = StubFn<int (*)()>(binding, "StubFreeCalls");
  auto freeNil = StubFn<int (*)()>(binding, "StubFreeNil");
  // The counters belong to the library and may have moved before, so only the growth counts: two
  // calls give two frees, one of them with nil.
  const int before = freeCalls(), beforeNil = freeNil();
  EXPECT_EQ(binding.ValidateUserEx("x"), "not json");
  EXPECT_EQ(binding.ValidateUserEx("nil"), std::nullopt);
  EXPECT_EQ(freeCalls() - before, 2);
  EXPECT_EQ(freeNil() - beforeNil, 1);
  binding.Unload();
  EXPECT_EQ(binding.Exports().ValidateUserEx, nullptr);
  EXPECT_EQ(binding.ValidateUserEx("x"), std::nullopt);
}

TEST(UserValidateAnswerTest, ResultIsAlwaysThere) {
  struct {
    std::optional<std::string> answer;
    int result;
    bool hasPassword;
  } cases[] = {
      {std::nullopt, -1, false},
      {"", -1, false},
      {"{}", -1, false},
      {"not json", -1, false},
      {"[1]", -1, false},
      {"{\"userid\":-1}", -1, false},
      {"{\"userid\":0,\"password\":\"K\"}", -1, false},
      {"{\"userid\":\"12\",\"password\":\"K\"}", 12, true},
      {"{\"userid\":42,\"password\":\"K\",\"userinfo\":{\"truename\":\"T\"}}", 42, true},
  };
  // Only a positive userid is a success, and "12" as text counts as 12. UserInfo is an object even
  // where the answer has none, and a refused login carries no password, though the userid 0 case
  // supplies one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.value_or("(nil)"));
    const TJson heads = UserValidateAnswerHeads(c.answer);
    ASSERT_TRUE(heads.contains("Result"));
    EXPECT_EQ(heads["Result"], c.result);
    EXPECT_EQ(heads.contains("UserPassword"), c.hasPassword);
    if (c.hasPassword) {
      EXPECT_EQ(heads["UserPassword"], "K");
      EXPECT_TRUE(heads["UserInfo"].is_object());
    }
  }
}

TEST(LoginValidatePoolTest, ASlowLoginHoldsNoOtherAndAFullQueueIsRefused) {
  TTessaloyBinding binding;
  binding.Load(ORV_STUB_FOLDER);
  auto release = StubFn<void (*)()>(binding, "StubRelease");
  auto blocked = StubFn<int (*)()>(binding, "StubBlocked");
  std::mutex m;
  std::condition_variable cv;
  int done = 0, slowDone = 0, refused = 0;
  auto finish = [&](bool slow) {
    // Runs on pool threads, so the counters are changed under the mutex. The flag is captured by
    // value because finish has returned by then.
    return [&, slow](const std::optional<std::string>& answer) {
      std::lock_guard g(m);
      ++done;
      if (slow) {
        ++slowDone;
        EXPECT_EQ(UserValidateAnswerHeads(answer)["Result"], 7);
      }
      cv.notify_all();
    };
  };
  {
    TLoginValidatePool pool(binding, 4, 3);
    EXPECT_EQ(pool.ThreadCount(), 4u);
    // The thread count is kept between 4 and 8: 1 is raised to 4 and 64 is lowered to 8.
    EXPECT_EQ(TLoginValidatePool(binding, 1).ThreadCount(), 4u);
    EXPECT_EQ(TLoginValidatePool(binding, 64).ThreadCount(), 8u);
    // Three slow logins hold three threads; the fourth still serves quick ones.
    struct TReleaseAtEnd {
      // Declared after the pool and so destroyed before it: when an ASSERT leaves the scope early,
      // the blocked threads are released before the pool's destructor needs them to finish.
      void (*release)();
      ~TReleaseAtEnd() { release(); }
    } releaseAtEnd{release};
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(pool.Post("block", finish(true)));
    while (blocked() < 3) std::this_thread::yield();
    // Each quick login is awaited before the next is posted, so the queue of 3 never fills here.
    for (int i = 0; i < 20; ++i) {
      ASSERT_TRUE(pool.Post("quick", finish(false)));
      std::unique_lock lock(m);
      ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return done == i + 1; }));
    }
    EXPECT_EQ(slowDone, 0);
    // All threads busy and the queue full: refused at once.
    ASSERT_TRUE(pool.Post("block", finish(true)));
    while (blocked() < 4) std::this_thread::yield();
    // With all four threads blocked, these three fill the queue, and the next post finds no room.
    for (int i = 0; i < 3; ++i) pool.Post("quick", finish(false));
    EXPECT_FALSE(pool.Post("quick", [&](const std::optional<std::string>& answer) {
      EXPECT_EQ(answer, std::nullopt);
      ++refused;
    }));
    // Read without a lock right after Post: a refusal calls back before Post returns.
    EXPECT_EQ(refused, 1);
    release();
    std::unique_lock lock(m);
    // 20 quick logins, 4 blocked ones and 3 from the queue make 27; the refused one is not counted
    // in done.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return done == 27; }));
  }
  EXPECT_EQ(slowDone, 4);
}

// A burst of logins while every thread is busy waits in the queue: none is answered as refused.
TEST(LoginValidatePoolTest, ABurstOfTenThousandLoginsWaitsForTheBusyThreads) {
  TTessaloyBinding binding;
  binding.Load(ORV_STUB_FOLDER);
  // The stub may still be released from an earlier test, in which case "block" would return at
  // once and hold no thread. Rearming must therefore come before the first Post.
  StubFn<void (*)()>(binding, "StubRearm")();
  auto release = StubFn<void (*)()>(binding, "StubRelease");
  auto blocked = StubFn<int (*)()>(binding, "StubBlocked");
  constexpr int kBurst = 10000;
  std::atomic<int> answered{0}, refused{0};
  auto count = [&](const std::optional<std::string>& answer) {
    // The stub answers "quick" with a text, so an empty answer can only mean a refusal.
    if (!answer) ++refused;
    ++answered;
  };
  {
    // No queue length is given, so the default must have room for the whole burst.
    TLoginValidatePool pool(binding, 4);
    struct TReleaseAtEnd {
      void (*release)();
      ~TReleaseAtEnd() { release(); }
    } releaseAtEnd{release};
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(pool.Post("block", count));
    while (blocked() < 4) std::this_thread::yield();
    int accepted = 0;
    for (int i = 0; i < kBurst; ++i) accepted += pool.Post("quick", count) ? 1 : 0;
    EXPECT_EQ(accepted, kBurst);
    EXPECT_EQ(refused.load(), 0);
  }
  // The threads are released first, then the pool's destructor lets the queue run out, so all
  // 10004 answers are in by now.
  EXPECT_EQ(answered.load(), kBurst + 4);
  EXPECT_EQ(refused.load(), 0);
}

}  // namespace
