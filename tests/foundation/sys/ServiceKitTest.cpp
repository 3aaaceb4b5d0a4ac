// The service kit: the owner gate, the typed task queue, the worker pool and the interval timer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "WaitFor.h"
#include "sys/IntervalTimer.h"
#include "sys/OwnerGate.h"
#include "sys/TaskQueue.h"
#include "sys/WorkerPool.h"

namespace {

struct TCounter {
  std::atomic<int> Calls{0};
};

// A task that counts its deletions, so that a test sees every task freed exactly once.
struct TCountedTask {
  // The counter is held by reference, so it must outlive every task. The tests declare it before
  // the queue for that reason.
  explicit TCountedTask(std::atomic<int>& Deleted, int Value = 0) : Deleted(Deleted), Value(Value) {}
  ~TCountedTask() { Deleted.fetch_add(1); }
  std::atomic<int>& Deleted;
  int Value;
};

enum class TTestMsg { Add, Block, Nothing };

}  // namespace

TEST(OwnerGate, NoCallbackReachesTheOwnerAfterShutAndShutWaitsForOneInside) {
  auto owner = std::make_unique<TCounter>();
  auto gate = TOwnerGate<TCounter>::Create(*owner);
  // Bind wraps the handler in a callable that passes its arguments on behind the owner, and does
  // nothing once the gate is shut.
  auto callback = gate->Bind([](TCounter& c, int n) { c.Calls.fetch_add(n); });
  callback(2);
  EXPECT_EQ(owner->Calls.load(), 2);

  std::promise<void> inside, leave;
  auto leaveFuture = leave.get_future().share();
  std::thread busy([&] {
    // Keeps one callback inside the gate until leave is set, so that Shut has something to wait
    // for.
    gate->With([&](TCounter& c) {
      inside.set_value();
      leaveFuture.wait();
      c.Calls.fetch_add(1);  // the owner still lives: Shut waits for this
    });
  });
  inside.get_future().wait();
  std::atomic<bool> shut{false};
  // Shut blocks here, so it gets its own thread and leaves this one free to release the callback.
  std::thread closer([&] {
    gate->Shut();
    shut.store(true);
  });
  // Shut cannot return while a callback is inside; nothing new gets in meanwhile.
  while (gate->IsOpen()) std::this_thread::yield();
  EXPECT_FALSE(gate->With([](TCounter&) { ADD_FAILURE() << "entered a shut gate"; }));
  // The callback is still waiting for leave, so Shut cannot have returned although the gate
  // already reports itself closed.
  EXPECT_FALSE(shut.load());
  leave.set_value();
  closer.join();
  busy.join();
  EXPECT_TRUE(shut.load());
  // 2 from the bound callback and 1 from the callback that was inside.
  EXPECT_EQ(owner->Calls.load(), 3);
  callback(5);  // the callable keeps the gate, which is shut: nothing runs
  EXPECT_EQ(owner->Calls.load(), 3);
  owner.reset();
  callback(6);   // nor once the owner is gone
  gate->Shut();  // idempotent
}

TEST(OwnerGate, CallbacksNestAndRunOnManyThreadsAtOnce) {
  TCounter owner;
  auto gate = TOwnerGate<TCounter>::Create(owner);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // Each round enters the gate again while already inside it. If With held a plain mutex
      // during the call, the inner call would deadlock. 4 threads with 1000 rounds give 4000.
      for (int i = 0; i < 1000; ++i)
        gate->With([&](TCounter& c) { gate->With([](TCounter& inner) { inner.Calls.fetch_add(1); }); });
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(owner.Calls.load(), 4000);
  gate->Shut();
}

TEST(OwnerGate, AnExceptionLeavesTheGate) {
  auto owner = std::make_shared<TCounter>();
  auto gate = TOwnerGate<TCounter>::Create(*owner);
  EXPECT_THROW(gate->With([](TCounter&) { throw std::runtime_error("handler failed"); }), std::runtime_error);
  // Shut returns: the throwing callback is not counted inside any more.
  EXPECT_TRUE(EndsWithin([gate, owner] { gate->Shut(); }));
}

TEST(TaskQueue, RunsInPostingOrderAndDeletesEveryTaskOnce) {
  // Declared outside the inner scope, so that the counter, lock and list outlive the queue whose
  // worker uses them.
  std::atomic<int> deleted{0};
  std::mutex lock;
  std::vector<int> seen;
  int nulls = 0;
  {
    // The handler only borrows the task and gets null for a message posted without one; the queue
    // deletes the task afterwards.
    TTaskQueue<TTestMsg, TCountedTask> q([&](TTestMsg m, TCountedTask* t) {
      std::lock_guard g(lock);
      if (!t) {
        ++nulls;
        return;
      }
      EXPECT_TRUE(q.IsWorkThread());
      if (m == TTestMsg::Add) seen.push_back(t->Value);
    });
    for (int i = 0; i < 100; ++i) q.Post(TTestMsg::Add, std::make_unique<TCountedTask>(deleted, i));
    q.Post(TTestMsg::Nothing);
    // Waits until all that was posted before it has been handled and deleted, so the exact counts
    // below are not a race. The lock is taken only afterwards, because the handler needs it to
    // make progress.
    q.Sync();
    std::lock_guard g(lock);
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], i);
    EXPECT_EQ(nulls, 1);
    EXPECT_EQ(deleted.load(), 100);
  }
  // Checked again after the queue is destroyed, to show that no task is deleted a second time.
  EXPECT_EQ(deleted.load(), 100);
}

TEST(TaskQueue, TasksLeftAtCloseAndPostedAfterAreDeletedUnrun) {
  std::atomic<int> deleted{0}, ran{0};
  std::promise<void> inHandler, release;
  auto releaseFuture = release.get_future().share();
  {
    TTaskQueue<TTestMsg, TCountedTask> q([&](TTestMsg m, TCountedTask*) {
      if (m == TTestMsg::Block) {
        inHandler.set_value();
        releaseFuture.wait();
      }
      ran.fetch_add(1);
    });
    q.Post(TTestMsg::Block, std::make_unique<TCountedTask>(deleted));
    // Once the worker is held in the Block handler, the ten tasks posted next have to wait in the
    // queue.
    inHandler.get_future().wait();
    for (int i = 0; i < 10; ++i) q.Post(TTestMsg::Add, std::make_unique<TCountedTask>(deleted));
    q.Close();
    q.Post(TTestMsg::Add, std::make_unique<TCountedTask>(deleted));  // after Close: deleted at once
    // Only the task posted after Close is sure to be gone by now, hence a lower bound.
    EXPECT_GE(deleted.load(), 1);
    // Must come before the scope ends, or the handler would never return and the worker could not
    // finish.
    release.set_value();
  }
  // 1 blocking task, 10 waiting ones and 1 posted after Close.
  EXPECT_EQ(deleted.load(), 12);
  EXPECT_LE(ran.load(), 2);
}

TEST(TaskQueue, SyncReturnsOnAClosedQueue) {
  auto q = std::make_shared<TTaskQueue<TTestMsg, TCountedTask>>([](TTestMsg, TCountedTask*) {});
  q->Close();
  EXPECT_TRUE(EndsWithin([q] { q->Sync(); }));
}

TEST(WorkerPool, ABoundedQueueRefusesWhenFullAndDrainRunsWhatWaits) {
  std::promise<void> release;
  auto releaseFuture = release.get_future().share();
  std::atomic<int> ran{0}, started{0};
  {
    // Two threads and room for three waiting jobs.
    TWorkerPool pool("TestPool", 2, 3, TWorkerPool::TStopMode::Drain);
    EXPECT_EQ(pool.ThreadCount(), 2u);
    for (int i = 0; i < 2; ++i)
      ASSERT_TRUE(pool.Post([&] {
        started.fetch_add(1);
        releaseFuture.wait();
        ran.fetch_add(1);
      }));
    while (started.load() < 2) std::this_thread::yield();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(pool.Post([&] { ran.fetch_add(1); }));
    // The jobs the two workers are running do not count as pending, so three more fill the queue.
    EXPECT_EQ(pool.Pending(), 3u);
    EXPECT_FALSE(pool.Post([&] { ran.fetch_add(100); }));  // full: refused at once
    release.set_value();
  }  // the destructor drains
  // 2 held jobs and 3 drained ones; had the refused job run, it would have added 100.
  EXPECT_EQ(ran.load(), 5);
}

TEST(WorkerPool, DropDestroysWaitingJobsUnrunAndRefusesAfterStop) {
  std::promise<void> release;
  auto releaseFuture = release.get_future().share();
  std::atomic<int> ran{0}, started{0};
  auto held = std::make_shared<int>(7);
  TWorkerPool pool("TestPool", 1, 100, TWorkerPool::TStopMode::Drop);
  ASSERT_TRUE(pool.Post([&] {
    started.fetch_add(1);
    releaseFuture.wait();
    ran.fetch_add(1);
  }));
  while (started.load() < 1) std::this_thread::yield();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(pool.Post([&, held] { ran.fetch_add(10); }));
  // The local pointer and the copy in each of the five waiting jobs.
  EXPECT_EQ(held.use_count(), 6);
  // Stop waits for the job in hand, which ends only after release, so it runs on another thread.
  std::thread stopper([&] { pool.Stop(); });
  while (pool.Pending() != 0) std::this_thread::yield();
  // Released only after Pending has reached 0. Any earlier, the worker could pick up a waiting job
  // before Stop dropped it.
  release.set_value();
  stopper.join();
  EXPECT_EQ(ran.load(), 1);        // the job in hand finished, the waiting ones did not run
  EXPECT_EQ(held.use_count(), 1);  // and released what they captured
  EXPECT_FALSE(pool.Post([] {}));  // stopped
  pool.Stop();                     // idempotent
}

TEST(IntervalTimer, TicksUntilStoppedAndStopsAtOnce) {
  std::atomic<int> ticks{0};
  TIntervalTimer t;
  t.Start(1, [&] { ticks.fetch_add(1); });
  t.Start(1, [&] { ticks.fetch_add(1000); });  // running already: ignored
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ticks.load() < 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  t.Stop();
  const int seen = ticks.load();
  EXPECT_GE(seen, 3);
  // A single call of the second callback would have added 1000, so a smaller total shows that the
  // second Start was ignored.
  EXPECT_LT(seen, 1000);
  EXPECT_FALSE(t.Running());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ticks.load(), seen) << "no tick after Stop";
  // A long interval does not hold Stop up; a stopped timer starts again.
  t.Start(3600000, [&] { ticks.fetch_add(1); });
  const auto t0 = std::chrono::steady_clock::now();
  t.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  // The restarted timer is stopped long before its first interval ends, so it must not have
  // ticked.
  EXPECT_EQ(ticks.load(), seen);
  t.Stop();
}
