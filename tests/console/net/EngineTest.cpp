// The completion-port engine, its timer, the main-thread transmitter and the mailboxes.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "ConsoleTestUtil.h"
#include "console/net/CompletionPortEngine.h"
#include "console/net/ConsoleUtils.h"
#include "console/net/MainThreadTransmitter.h"
#include "console/net/NetConnector.h"
#include "console/net/NetMessageBox.h"
#include "console/net/NetMessageEngine.h"
#include "console/net/NetTimer.h"
#include "console/net/NetWorkEngine.h"

using namespace corlane;

namespace {

// Exercises a worker pool that runs posted closures, a timer that ticks on its workers, a queue
// that carries closures to the main thread, and mailboxes that receive messages by ID. Queued
// main-thread work runs only while a test pumps events, so the tests wait for a condition with
// WaitForEvents and then use RunEventsFor to show that nothing further arrives. State touched by
// workers is atomic, while state touched only by main-thread handlers is plain. The mailbox tests
// get a fresh runtime each, and destroy it before checking that no object is left alive.
TEST(ConsoleEngine, DefaultWorkerCountIsProcessorsTimesTwoPlusFour) {
  TCompletionPortEngine e(0);
  const unsigned n = std::thread::hardware_concurrency();
  // Zero asks for the default count. hardware_concurrency may itself return 0 when it cannot tell,
  // which counts as one processor: 2 * 1 + 4 = 6 workers. Eight processors give 20.
  EXPECT_EQ(e.WorkCount(), 2 * static_cast<int>(n ? n : 1) + 4);
  TCompletionPortEngine three(3);
  EXPECT_EQ(three.WorkCount(), 3);
}

TEST(ConsoleEngine, PostsFromFourThreadsRunOnceEachOnWorkers) {
  constexpr int kPerThread = 25000;
  TCompletionPortEngine e(4);
  // One counter for each closure, so a lost run and a doubled run cannot cancel out as they could
  // in a single total.
  std::vector<std::atomic<int>> runs(4 * kPerThread);
  std::atomic<int> done{0}, offWorker{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i)
        e.PostExecuteEvent([&, k = t * kPerThread + i] {
          if (!e.CurrentThreadIsWorkThread()) offWorker.fetch_add(1);
          runs[k].fetch_add(1);
          done.fetch_add(1);
        });
    });
  for (auto& p : posters) p.join();
  EXPECT_FALSE(e.CurrentThreadIsWorkThread());
  ASSERT_TRUE(WaitForEvents([&] { return done.load() == 4 * kPerThread; }, 60000));
  // Closing joins the workers before the counters are read, so no late second run can still be
  // raising one.
  e.Close();
  for (auto& r : runs) ASSERT_EQ(r.load(), 1);
  EXPECT_EQ(offWorker.load(), 0);
}

TEST(ConsoleEngine, CloseJoinsTheWorkersAndDroppedWorkReleasesWhatItHolds) {
  auto held = std::make_shared<int>(7);
  std::atomic<bool> started{false}, finished{false};
  {
    TCompletionPortEngine e(2);
    // The work in hand lasts until the close has begun, and a little longer.
    e.PostExecuteEvent([&] {
      // Tells the main thread that a worker has the closure in hand. Without this wait the close
      // could come first and the closure would never run.
      started = true;
      while (e.Active()) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // Set 20 ms after the engine went inactive, so Close can find it true only by waiting for
      // the running closure.
      finished = true;
    });
    ASSERT_TRUE(WaitForEvents([&] { return started.load(); }));
    e.Close();  // waits for the work in hand
    EXPECT_TRUE(finished.load());
    std::atomic<bool> ran{false};
    e.PostExecuteEvent([&ran, held] { ran = true; });
    // Work posted after Close is held but not run: one reference is the local one, the other sits
    // in the closure. Destroying the engine at the end of the block must release the second.
    EXPECT_EQ(held.use_count(), 2);
    EXPECT_FALSE(ran.load());
  }
  EXPECT_EQ(held.use_count(), 1);
}

TEST(ConsoleEngine, CloseOnAWorkerOnlyStops) {
  std::atomic<bool> closed{false};
  {
    TCompletionPortEngine e(2);
    e.PostExecuteEvent([&] {
      // A worker cannot join itself, so here Close has to return after stopping the engine.
      // Setting closed on the next line proves that it did.
      e.Close();
      closed = true;
    });
    ASSERT_TRUE(WaitForEvents([&] { return closed.load(); }));
    EXPECT_FALSE(e.Active());
  }  // the destructor joins
}

TEST(ConsoleTimer, TicksUntilDestroyedAndDestroyWaitsForARunningTick) {
  TCompletionPortEngine e(2);
  std::atomic<int> ticks{0};
  std::atomic<bool> inTick{false}, tickDone{false};
  auto t = std::make_unique<TNetTimer>(e);
  t->SetTag("test");
  t->SetOnTimer([&](TNetTimer* sender) {
    EXPECT_TRUE(e.CurrentThreadIsWorkThread());
    EXPECT_EQ(sender->Tag(), "test");
    // fetch_add returns the value before the increment, so 3 means the fourth tick. The three
    // before it show that the timer repeats.
    if (ticks.fetch_add(1) == 3) {
      inTick = true;
      // The tick lasts until the destruction has begun (it disables the timer first; the
      // object stays whole while its destructor waits), and a little longer.
      while (sender->Enable()) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      tickDone = true;
    }
  });
  EXPECT_FALSE(t->Enable());
  t->SetInterval(10);
  t->SetEnable(true);
  ASSERT_TRUE(WaitForEvents([&] { return inTick.load(); }));
  // Destruction starts while the fourth tick is still running and must not return until that tick
  // has ended, since the handler uses both the timer and this test's locals.
  t.reset();
  EXPECT_TRUE(tickDone.load());
  const int after = ticks.load();
  // Six intervals of 10 ms: a timer that outlived its object would tick in that time.
  RunEventsFor(60);
  EXPECT_EQ(ticks.load(), after);
}

TEST(ConsoleTimer, DisabledTimerDoesNotTickAndOwnTickMayDestroyIt) {
  TCompletionPortEngine e(2);
  std::atomic<int> ticks{0};
  // Gets an interval and a handler but is never enabled. The other timer's tick, on the same
  // engine and interval, shows that enough time passed for this one to have ticked.
  TNetTimer idle(e);
  idle.SetInterval(5);
  idle.SetOnTimer([&](TNetTimer*) { ticks++; });
  std::atomic<bool> gone{false};
  // A raw pointer, because the handler deletes the timer itself; a smart pointer here would delete
  // it a second time.
  auto* self = new TNetTimer(e);
  self->SetOnTimer([&](TNetTimer* s) {
    delete s;  // its own tick: returns without waiting for itself
    gone = true;
  });
  self->SetInterval(5);
  self->SetEnable(true);
  ASSERT_TRUE(WaitForEvents([&] { return gone.load(); }));
  EXPECT_EQ(ticks.load(), 0);
}

class ConsoleTransmitter : public ::testing::Test {
 protected:
  TMainThreadTransmitter tx;
};

TEST_F(ConsoleTransmitter, KeepsEachThreadsOrderAndRunsOnTheMainThread) {
  constexpr int kPerThread = 5000;
  // Four threads post, but only the main thread appends, so these lists need no lock. The
  // predicate that sums their sizes runs on the main thread too.
  std::vector<std::vector<int>> seen(4);
  std::atomic<int> offMain{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i)
        tx.Transfer(MakeDispatch([&, t, i] {
                      if (!IsMainThread()) offMain++;
                      seen[t].push_back(i);
                    }),
                    true);  // direct only on the main thread: queued here
    });
  for (auto& th : threads) th.join();
  ASSERT_TRUE(WaitForEvents([&] {
    size_t n = 0;
    for (auto& s : seen) n += s.size();
    return n == 4u * kPerThread;
  }));
  EXPECT_EQ(offMain.load(), 0);
  // Order is promised within each posting thread only. How the four sequences interleave is left
  // open, so each list is compared with 0, 1, 2 and so on by itself.
  for (auto& s : seen)
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(s[i], i);
}

TEST_F(ConsoleTransmitter, DirectOnTheMainThreadRunsAtOnceElseQueued) {
  int ran = 0;
  // With the direct flag on the main thread the closure runs inside Transfer, before it returns.
  // Without the flag it waits for the event loop, even when posted from the main thread.
  tx.Transfer(MakeDispatch([&] { ran = 1; }), true);
  EXPECT_EQ(ran, 1);
  tx.Transfer(MakeDispatch([&] { ran = 2; }), false);
  EXPECT_EQ(ran, 1);
  ASSERT_TRUE(WaitForEvents([&] { return ran == 2; }));
}

TEST_F(ConsoleTransmitter, DrainsInsideAModalLoopAndLogsExceptions) {
  std::vector<int> order;
  // Queued first, so the later closures can run only if the exception is caught for this one and
  // the queue goes on.
  tx.Transfer(MakeDispatch([&] { throw std::runtime_error("dispatch failed"); }), false);
  tx.Transfer(MakeDispatch([&] {
                order.push_back(1);
                // When the nested loop starts, 2 and then 3 are waiting in the queue. The loop
                // must drain both while the outer closure is still unfinished, giving 1, 2, 3, 4.
                // If draining were blocked during a running closure, quit would never be reached
                // and exec would not return.
                QEventLoop modal;
                // Queued behind this one: runs inside the nested loop, which it then ends.
                tx.Transfer(MakeDispatch([&] {
                              order.push_back(3);
                              modal.quit();
                            }),
                            false);
                modal.exec();
                order.push_back(4);
              }),
              false);
  tx.Transfer(MakeDispatch([&] { order.push_back(2); }), false);
  ASSERT_TRUE(WaitForEvents([&] { return order.size() == 4; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(ConsoleTransmitter, DiscardDestroysQueuedWorkUnrun) {
  auto held = std::make_shared<int>(1);
  bool ran = false;
  tx.Transfer(MakeDispatch([held, &ran] { ran = true; }), false);
  EXPECT_EQ(tx.Pending(), 1u);
  tx.Discard();
  // The closure held the second reference. A count of 1 right after Discard shows that it was
  // destroyed at once and not at some later pump.
  EXPECT_EQ(held.use_count(), 1);
  RunEventsFor(20);
  EXPECT_FALSE(ran);
}

/// A message that counts its discards.
class TCountedMessage : public TNetMessage {
 public:
  explicit TCountedMessage(std::atomic<int>& d) : FDiscards(d) {}
  void Discard() override { FDiscards++; }

 private:
  // The counter belongs to the test, so it can still be read after the message is gone.
  std::atomic<int>& FDiscards;
};

class ConsoleBoxes : public ::testing::Test {
 protected:
  void TearDown() override {
    // The runtime goes first, since messages still queued in it would count as live objects.
    rt.reset();
    ExpectNothingLive();
  }
  TNetMessageEngine& Messages() { return rt->Engine().MessageEngine(); }
  std::unique_ptr<TConsoleNetRuntime> rt = std::make_unique<TConsoleNetRuntime>(TestSettings(), true);
};

TEST_F(ConsoleBoxes, WaitTimesOutOnceWithNilDataAfterTheTimeOut) {
  TNetMessageBox box(Messages());
  std::vector<std::pair<int, TNetMessage*>> got;
  box.OnMessage = [&](TNetMessageBox*, int n, TNetMessage* m) {
    got.emplace_back(n, m);
    // The handler owns the message and must dispose of it. A time-out carries null, which Dispose
    // accepts.
    TNetMessage::Dispose(m);
  };
  const auto start = std::chrono::steady_clock::now();
  box.Wait(300);
  EXPECT_TRUE(box.Waiting());
  ASSERT_TRUE(WaitForEvents([&] { return !got.empty(); }));
  const auto waited = std::chrono::steady_clock::now() - start;
  // The box counts whole milliseconds of the tick clock: its start may lie up to 1 ms before ours.
  EXPECT_GE(waited, std::chrono::milliseconds(299));
  RunEventsFor(200);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, NetMsg::WaitTimedOut);
  EXPECT_EQ(got[0].second, nullptr);
  EXPECT_FALSE(box.Waiting());
}

TEST_F(ConsoleBoxes, OfTwoQueuedTimeOutsOnlyTheFirstArrives) {
  TNetMessageBox box(Messages());
  int got = 0;
  box.OnMessage = [&](TNetMessageBox*, int n, TNetMessage* m) {
    EXPECT_EQ(n, NetMsg::WaitTimedOut);
    ++got;
    TNetMessage::Dispose(m);
  };
  // Both time-outs are queued before either is handled, yet one wait may report only one of them.
  box.Wait(-1);
  Messages().PostMessage(box.ID(), NetMsg::WaitTimedOut, nullptr, false);
  Messages().PostMessage(box.ID(), NetMsg::WaitTimedOut, nullptr, false);
  RunEventsFor(100);
  EXPECT_EQ(got, 1);
}

TEST_F(ConsoleBoxes, MessagesToAnOldIdAreDiscardedAndAConnectResultClosesItsSocket) {
  auto [a, b] = TcpPair();
  std::atomic<int> discards{0};
  int delivered = 0;
  auto box = std::make_unique<TNetMessageBox>(Messages());
  box->OnMessage = [&](TNetMessageBox*, int, TNetMessage* m) {
    ++delivered;
    TNetMessage::Dispose(m);
  };
  const std::string old = box->ID();
  box->Rest();
  EXPECT_NE(box->ID(), old);
  Messages().PostMessage(old, NetMsg::Data, new TCountedMessage(discards), false);
  const std::string second = box->ID();
  box.reset();
  // The message owns socket b. With its box gone nobody takes the socket, so discarding the
  // message must close it, which the peer a then sees.
  Messages().PostMessage(second, NetMsg::TcpConnect, new TNetTcpConnectMessage(b, "127.0.0.1", 1, 0), false);
  ASSERT_TRUE(WaitForEvents([&] { return discards.load() == 1 && TNetMessage::LiveCount() == 0; }));
  EXPECT_EQ(delivered, 0);
  EXPECT_TRUE(PeerClosed(a));
  ::close(a);
}

TEST_F(ConsoleBoxes, ClosingABoxTellsItsChildrenOnly) {
  TNetMessageBox parent(Messages()), child(Messages()), other(Messages());
  child.Parent = parent.ID();
  other.Parent = "{someone else}";
  std::vector<std::string> told;
  auto handler = [&](TNetMessageBox* b, int n, TNetMessage* m) {
    EXPECT_EQ(n, NetMsg::ParentClosed);
    EXPECT_EQ(m, nullptr);
    told.push_back(b->ID());
    TNetMessage::Dispose(m);
  };
  // All three boxes share one handler, so a notice sent wrongly to the parent or to the stranger
  // would show up in told.
  child.OnMessage = other.OnMessage = parent.OnMessage = handler;
  parent.Close();
  EXPECT_EQ(Messages().FindBox(parent.ID()), nullptr);
  ASSERT_TRUE(WaitForEvents([&] { return !told.empty(); }));
  RunEventsFor(50);
  EXPECT_EQ(told, std::vector<std::string>{child.ID()});
}

TEST_F(ConsoleBoxes, JsonValuesGoToOnSuperObjectOrElseOnMessage) {
  TNetMessageBox plain(Messages()), json(Messages());
  TJson seen;
  int kind = -1;
  plain.OnMessage = [&](TNetMessageBox*, int n, TNetMessage* m) {
    kind = n;
    seen = static_cast<TNetMessageSuperObject*>(m)->Value;
    TNetMessage::Dispose(m);
  };
  json.OnSuperObject = [&](TNetMessageBox*, const TJson& v) { seen = v; };
  Messages().PostSuperObject(plain.ID(), TJson{{"a", 1}});
  ASSERT_TRUE(WaitForEvents([&] { return kind == NetMsg::JsonValue; }));
  EXPECT_EQ(seen["a"], 1);
  Messages().PostSuperObject(json.ID(), TJson{{"b", 2}});
  ASSERT_TRUE(WaitForEvents([&] { return seen.contains("b"); }));
  // OnSuperObject receives a plain value and has nothing to dispose of, so the message that
  // carried it must be freed by the delivering side.
  EXPECT_EQ(TNetMessage::LiveCount(), 0);
}

TEST_F(ConsoleBoxes, BoxUseOffTheMainThreadRaisesAndBoxExistReadsTheIds) {
  TNetMessageBox box(Messages());
  std::atomic<int> raised{0};
  // Both start as the opposite of the expected answer, so a lookup that never ran fails the test.
  // The join makes reading them without atomics sound.
  bool exists = false, missing = true;
  std::thread([&] {
    try {
      TNetMessageBox off(Messages());
    } catch (const std::exception& e) {
      if (std::string(e.what()) == "NetMessageEngine Opreation Not in Main thread") raised++;
    }
    try {
      box.Wait(10);
    } catch (const std::exception&) {
      raised++;
    }
    try {
      Messages().FindBox(box.ID());
    } catch (const std::exception&) {
      raised++;
    }
    // Unlike the three calls above, BoxExist may be called from any thread.
    exists = Messages().BoxExist(box.ID());
    missing = Messages().BoxExist("{no such box}");
  }).join();
  EXPECT_EQ(raised.load(), 3);
  EXPECT_TRUE(exists);
  EXPECT_FALSE(missing);
  EXPECT_FALSE(box.Waiting());
  EXPECT_TRUE(Messages().BoxExist(box.ID()));
}

TEST_F(ConsoleBoxes, AfterCloseEveryMessageIsDiscarded) {
  TNetMessageBox box(Messages());
  std::atomic<int> discards{0};
  int delivered = 0;
  box.OnMessage = [&](TNetMessageBox*, int, TNetMessage* m) {
    ++delivered;
    TNetMessage::Dispose(m);
  };
  Messages().Close();
  Messages().PostMessage(box.ID(), NetMsg::Data, new TCountedMessage(discards), true);
  // Checked without pumping events: a direct post to a closed engine discards the message before
  // PostMessage returns.
  EXPECT_EQ(discards.load(), 1);
  EXPECT_EQ(delivered, 0);
}

}  // namespace
