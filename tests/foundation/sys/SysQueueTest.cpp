/*
 * Tests a queue that hands pairs of integers to a handler on one worker thread. The tests check
 * the order for several posting threads, that an exception does not end the worker, and that
 * closing passes unhandled entries to a second callback that frees them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "sys/SharedMemory.h"
#include "sys/SysQueue.h"

TEST(SysQueue, OneWorkerInPostingOrder) {
  std::mutex m;
  std::vector<intptr_t> seen[4];
  std::set<std::thread::id> threads;
  std::atomic<int> done{0};
  TSysQueue q([&](TSysQueue*, intptr_t a, intptr_t b) {
    std::lock_guard g(m);
    // The first value names the poster and the second its sequence number, since order is promised
    // per poster and not between them.
    seen[a].push_back(b);
    threads.insert(std::this_thread::get_id());
    ++done;
  });
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) q.PostQueueData(t, i);
    });
  for (auto& p : posters) p.join();
  while (done.load() < 8000) std::this_thread::yield();
  std::lock_guard g(m);
  EXPECT_EQ(threads.size(), 1u);
  for (auto& s : seen) {
    ASSERT_EQ(s.size(), 2000u);
    for (size_t i = 0; i < s.size(); ++i) EXPECT_EQ(s[i], static_cast<intptr_t>(i));
  }
}

TEST(SysQueue, SurvivesAThrowingHandler) {
  std::promise<void> reached;
  TSysQueue q([&](TSysQueue*, intptr_t a, intptr_t) {
    // The promise is set only by the second entry, so it proves that the worker outlived the
    // exception.
    if (a == 1) throw std::runtime_error("handler failed");
    reached.set_value();
  });
  q.PostQueueData(1, 0);
  q.PostQueueData(2, 0);
  EXPECT_EQ(reached.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST(SysQueue, CloseDropsAndReleasesWhatIsLeft) {
  std::promise<void> inHandler, release;
  auto releaseFuture = release.get_future().share();
  std::atomic<int> ran{0};
  {
    TSysQueue q(
        [&](TSysQueue*, intptr_t a, intptr_t) {
          if (a == 0) {
            inHandler.set_value();
            releaseFuture.wait();
          }
          // Each entry carries a stream pointer as an integer. The blocking entry is 0, a null
          // pointer, so there is nothing to release.
          auto* m = reinterpret_cast<TSharedMemory*>(a);
          if (m) m->Release();
          ++ran;
        },
        [&](TSysQueue*, intptr_t a, intptr_t) { reinterpret_cast<TSharedMemory*>(a)->Release(); });
    q.PostQueueData(0, 0);
    // With the worker held in the handler, the ten streams stay queued until Close.
    inHandler.get_future().wait();
    for (int i = 0; i < 10; ++i) q.PostQueueData(reinterpret_cast<intptr_t>(new TSharedMemory()), 0);
    q.Close();
    q.PostQueueData(reinterpret_cast<intptr_t>(new TSharedMemory()), 0);  // after Close: released at once
    release.set_value();
  }  // leak checkers see any stream the queue forgot
  EXPECT_LE(ran.load(), 2);
}
