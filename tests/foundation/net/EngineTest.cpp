// The engine's posting order, the event handler's operations and its query.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/syscall.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FreePort.h"
#include "Sockets.h"
#include "TempDir.h"
#include "TestEnvironment.h"
#include "WaitFor.h"
#include "config/PubConfiger.h"
#include "net/NetEventHandler.h"
#include "net/NetRuntime.h"
#include "net/NetSettings.h"
#include "net/SvrCompletionPortEngine.h"
#include "sys/RefCounted.h"

// Runs the completion engine and the event handler built on it against real sockets and threads.
// Posted events run on the engine's worker, and a handler operation started from any thread
// reports there too, as a byte count in which 0 stands for failure or the end of the stream. A
// pending operation holds a reference on its owner, and a second one may not start before it
// completes. Results come asynchronously, so the tests wait for a count or a flag before they look
// at them. Other tests close the engine under running work, and the last one reads the network
// settings.
static auto* const kEnv = InstallTestEnvironment({.Runtime = false});

TEST(SvrCompletionPortEngine, KeepsPostingOrderOfEveryThread) {
  TSvrCompletionPortEngine engine;
  constexpr int kThreads = 8, kPosts = 5000;
  std::mutex lock;
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> done{0};
  std::atomic<bool> offWorker{false};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i) {
        // Half of the posts come from inside an event running on the worker.
        auto record = [&, t, i] {
          if (!engine.IsWorkThread()) offWorker = true;
          std::lock_guard g(lock);
          seen[t].push_back(i);
          // Counted after the push, so once the total is reached every entry is in seen.
          ++done;
        };
        // An odd number is posted again from the worker and lands behind whatever was posted in
        // the meantime. So 0 2 1 4 3 is a valid outcome, and odd and even numbers are checked
        // apart.
        if (i % 2)
          engine.PostExecuteEvent([&engine, record] { engine.PostExecuteEvent(record); });
        else
          engine.PostNotifyEvent([record](void*) { record(); }, nullptr);
      }
    });
  }
  // Joining ends the posting only; events may still be queued, which is why the total of 40000 is
  // awaited next.
  for (auto& p : posters) p.join();
  ASSERT_TRUE(WaitFor([&] { return done.load() == kThreads * kPosts; }));
  EXPECT_FALSE(offWorker.load());
  EXPECT_FALSE(engine.IsWorkThread());
  // Direct posts of one thread keep their order, and so do the re-posted ones among themselves.
  for (auto& v : seen) {
    int lastEven = -1, lastOdd = -1;
    for (int i : v) {
      int& last = i % 2 ? lastOdd : lastEven;
      // Strictly rising, so an event that ran twice fails as well as one out of order.
      EXPECT_LT(last, i);
      last = i;
    }
  }
}

TEST(SvrCompletionPortEngine, DrainWaitsForWhatWasPostedAndNotForAClosedEngine) {
  TSvrCompletionPortEngine engine;
  std::atomic<int> ran{0};
  for (int i = 0; i < 100; ++i)
    engine.Post([&] {
      std::this_thread::yield();
      ran.fetch_add(1);
    });
  engine.Drain();
  // Checked without waiting: Drain returns only after the events posted before it have run.
  EXPECT_EQ(ran.load(), 100);
  engine.Close();
  engine.Drain();  // the barrier is dropped unrun: returns anyway
}

TEST(SvrCompletionPortEngine, SurvivesThrowingEventsAndClosesOnce) {
  std::weak_ptr<int> watch;
  {
    TSvrCompletionPortEngine engine;
    std::atomic<bool> after{false};
    engine.PostExecuteEvent([] { throw std::runtime_error("boom"); });
    // Runs only if the worker outlived the exception of the event before it.
    engine.PostExecuteEvent([&] { after = true; });
    ASSERT_TRUE(WaitFor([&] { return after.load(); }));
    // An event dropped by the close still destroys what it holds.
    auto held = std::make_shared<int>(1);
    watch = held;
    engine.Close();
    // The move makes the closure the sole owner of the value, so the value goes when the dropped
    // event does.
    engine.PostExecuteEvent([h = std::move(held)] {});
    engine.Close();
    EXPECT_FALSE(engine.Active());
  }
  EXPECT_TRUE(watch.expired());
}

namespace {

// Owner of a handler pair over one end of a loopback pair.
struct Owner final : TNetRefTarget {
  // Stands at 0 when no operation is in flight. Release only counts and deletes nothing, so the
  // test owns the object and keeps it alive as long as a handler uses it.
  std::atomic<int> refs{0};
  int AddRef() override { return ++refs; }
  int Release() override { return --refs; }
};

struct HandlerFixture : ::testing::Test {
  TSvrCompletionPortEngine engine;
  std::pair<int, int> fds = TcpPair();
  // Takes over fds.first and closes it; only fds.second is left to close by hand.
  asio::ip::tcp::socket sock{engine.Context(), asio::ip::tcp::v4(), fds.first};
  Owner owner;
  std::mutex lock;
  std::vector<uint32_t> completions;
  // Answer of the permission callback; when false, the handler refuses an operation before it
  // starts.
  std::atomic<bool> allowed{true};
  std::atomic<bool> onWorker{true};
  // Declared last, as its callbacks use the members above, and so destroyed before them.
  TNetEventHandler h{sock,
                     engine,
                     &owner,
                     [this](uint32_t n) {
                       if (!engine.IsWorkThread()) onWorker = false;
                       std::lock_guard g(lock);
                       completions.push_back(n);
                     },
                     [this](bool& ok) { ok = allowed.load(); },
                     false};
  size_t Count() {
    std::lock_guard g(lock);
    return completions.size();
  }
  ~HandlerFixture() override {
    // The order matters. Closing the socket on the worker aborts a pending operation, whose
    // completion gives back the owner's reference, and the engine must still be running for both.
    // A closed engine would drop the posted close unrun.
    engine.Post([this] { sock.close(); });
    WaitFor([this] { return owner.refs.load() == 0; });
    engine.Close();
    ::close(fds.second);
  }
};

}  // namespace

TEST_F(HandlerFixture, ProgressReportSendsAtMost4096PerOperation) {
  h.SetSendProgressReport(true);
  std::string data(10000, 'x');
  size_t sent = 0;
  std::vector<uint32_t> seen;
  while (sent < data.size()) {
    // Taken before the send, because the completion may be recorded on the worker before Send even
    // returns.
    size_t before = Count();
    h.Send(data.data() + sent, static_cast<uint32_t>(data.size() - sent));  // from a foreign thread
    ASSERT_TRUE(WaitFor([&] { return Count() == before + 1; }));
    uint32_t n;
    {
      std::lock_guard g(lock);
      n = completions.back();
    }
    // A failed send reports 0, and without this check the loop would repeat forever without
    // getting on.
    ASSERT_GT(n, 0u);
    EXPECT_LE(n, 4096u);
    seen.push_back(n);
    sent += n;
  }
  // 10000 bytes in steps of at most 4096 need three sends, such as 4096 + 4096 + 1808; short sends
  // only add more.
  EXPECT_GE(seen.size(), 3u);
  EXPECT_EQ(ReadExactly(fds.second, data.size()), data);
  EXPECT_TRUE(onWorker.load());
}

TEST_F(HandlerFixture, RefusedOperationIssuesNothingAndCallsNobody) {
  allowed = false;
  char buf[16];
  h.Recv(buf, sizeof buf);
  h.Send("abc", 3);
  EXPECT_FALSE(h.Pending());
  EXPECT_EQ(owner.refs.load(), 0);
  // Posted after the refused operations, so a completion they had queued would be recorded before
  // this flag is set. Only then does a count of 0 prove anything.
  std::atomic<bool> flushed{false};
  engine.PostExecuteEvent([&] { flushed = true; });
  ASSERT_TRUE(WaitFor([&] { return flushed.load(); }));
  EXPECT_EQ(Count(), 0u);
}

TEST_F(HandlerFixture, SecondOperationWhilePendingRaises) {
  char buf[16];
  h.Recv(buf, sizeof buf);  // nothing arrives: stays pending
  EXPECT_TRUE(h.Pending());
  EXPECT_EQ(owner.refs.load(), 1);  // the pending receive holds its owner
  EXPECT_THROW(h.Recv(buf, sizeof buf), std::runtime_error);
  // The rejected second call left the first receive intact: it still completes, with these two
  // bytes.
  SendAll(fds.second, "hi");
  ASSERT_TRUE(WaitFor([&] { return Count() == 1; }));
  EXPECT_EQ(completions[0], 2u);
  // The reference may be given back after the completion is recorded, so this waits instead of
  // checking at once.
  EXPECT_TRUE(WaitFor([&] { return owner.refs.load() == 0; }));
}

TEST_F(HandlerFixture, FailureReachesOwnerAsZeroBytes) {
  char buf[16];
  ::close(fds.second);
  fds.second = ::dup(0);  // keep the destructor's close harmless
  // The peer is already closed, so the receive ends without data, and the callback gets a plain 0
  // in place of an error code.
  h.Recv(buf, sizeof buf);
  ASSERT_TRUE(WaitFor([&] { return Count() == 1; }));
  EXPECT_EQ(completions[0], 0u);
  EXPECT_FALSE(h.Pending());
}

// The handler's own list, filled on the worker and sent twice over: each send takes what the
// list holds then; a sole buffer is bounded as by Send. A foreign thread's list is copied.
TEST_F(HandlerFixture, GatherListIsReusedFromSendToSend) {
  const std::string big(10000, 'z');
  auto gather = [&](std::vector<asio::const_buffer> bufs) {
    const size_t before = Count();
    // The list is copied into the event, but its entries only point at their bytes. The literals
    // and big outlive the send, as they must.
    engine.Post([&, bufs] {
      h.GatherList() = bufs;
      h.SendGathered();
    });
    return WaitFor([&] { return Count() == before + 1; });
  };
  ASSERT_TRUE(gather({asio::buffer("one,", 4), asio::buffer("two,", 4), asio::buffer("three;", 6)}));
  EXPECT_EQ(ReadExactly(fds.second, 14), "one,two,three;");
  ASSERT_TRUE(gather({asio::buffer("four;", 5)}));
  EXPECT_EQ(ReadExactly(fds.second, 5), "four;");
  h.SetSendProgressReport(true);
  ASSERT_TRUE(gather({asio::buffer(big)}));
  // One buffer alone is held to the 4096 bytes of the progress report, so the rest of big is not
  // sent.
  EXPECT_EQ(completions.back(), 4096u);
  EXPECT_EQ(ReadExactly(fds.second, 4096), big.substr(0, 4096));
  {
    // This list is destroyed right after MulSend returns, perhaps before the send has run, so the
    // handler must not refer to it later. The bytes are literals and stay.
    std::vector<asio::const_buffer> gone{asio::buffer("five,", 5), asio::buffer("six", 3)};
    h.MulSend(gone);
  }
  ASSERT_TRUE(WaitFor([&] { return Count() == 4; }));
  EXPECT_EQ(ReadExactly(fds.second, 8), "five,six");
  EXPECT_TRUE(onWorker.load());
}

TEST_F(HandlerFixture, GatheredSendAndFileRange) {
  TempDir dir;
  std::string path = dir.file("f.bin");
  std::string body;
  for (int i = 0; i < 300000; ++i) body += static_cast<char>('a' + i % 26);
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(body.data(), 1, body.size(), f);
  std::fclose(f);
  h.MulSend({asio::buffer("head:", 5), asio::buffer("more:", 5)});
  ASSERT_TRUE(WaitFor([&] { return Count() == 1; }));
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int64_t off = 1000, left = 250000;
  // Takes the ten gathered bytes off first, so the reader below sees nothing but file content.
  std::string got = ReadExactly(fds.second, 10);
  EXPECT_EQ(got, "head:more:");
  // The range may be larger than the socket buffers, so someone has to read while it is sent. The
  // length is captured by value because the loop counts left down at the same time.
  std::thread reader([&, want = static_cast<size_t>(left)] { got = ReadExactly(fds.second, want); });
  while (left > 0) {
    size_t before = Count();
    // One call may send less than asked for. The caller moves the offset and the remainder on by
    // the reported count and starts again until nothing is left.
    h.SendFile(fd, off, left);
    ASSERT_TRUE(WaitFor([&] { return Count() == before + 1; }));
    uint32_t n;
    {
      std::lock_guard g(lock);
      n = completions.back();
    }
    ASSERT_GT(n, 0u);
    off += n;
    left -= n;
  }
  reader.join();
  ::close(fd);
  EXPECT_EQ(got.size(), 250000u);
  EXPECT_TRUE(got == body.substr(1000, 250000));
}

namespace {
// A sparse file of Size bytes, open for reading.
int SparseFile(TempDir& Dir, const std::string& Name, off_t Size) {
  const std::string path = Dir.file(Name);
  const int w = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // Sets the size without writing data; the range reads back as zeros.
  EXPECT_EQ(::ftruncate(w, Size), 0);
  ::close(w);
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}
}  // namespace

TEST_F(HandlerFixture, SocketClosedUnderAWaitingFileSendCompletesAndLeaksNothingToItsSuccessor) {
  TempDir dir;
  const int fd = SparseFile(dir, "big.bin", 64 << 20);
  sock.native_non_blocking(true);  // as the connections have it
  h.SendFile(fd, 0, 64 << 20);     // nobody reads: the socket fills and the send waits
  // The send may still be under way or already have completed; either will do here. The pause that
  // follows gives it time to fill the socket and begin to wait.
  ASSERT_TRUE(WaitFor([&] { return Count() == 1 || h.Pending(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Closed on the worker, where the handler's completions run, and not from the test's thread.
  engine.Post([this] { sock.close(); });
  ASSERT_TRUE(WaitFor([&] { return Count() == 1; }));
  EXPECT_TRUE(onWorker.load());
  EXPECT_FALSE(h.Pending());
  // The next socket may get the closed one's number: none of the file reaches it.
  auto next = TcpPair();
  SendAll(next.first, "x");
  // Asks for two bytes although one was sent, so that a stray byte of the file would show up too.
  EXPECT_EQ(ReadExactly(next.second, 2, 500), "x");
  ::close(next.first);
  ::close(next.second);
  ::close(fd);
}

TEST(SvrCompletionPortEngine, ClosedUnderRunningFileSendsReleasesEveryOwner) {
  TempDir dir;
  const int fd = SparseFile(dir, "big.bin", 256 << 20);
  constexpr int kConns = 8;
  // Held by pointer so that the test can destroy the engine at a chosen point, before the handlers
  // and owners.
  auto engine = std::make_unique<TSvrCompletionPortEngine>();
  auto pairs = TcpPairs(kConns);
  std::vector<std::unique_ptr<asio::ip::tcp::socket>> socks;
  std::vector<std::unique_ptr<Owner>> owners;
  std::vector<std::unique_ptr<TNetEventHandler>> handlers;
  std::atomic<int64_t> moved{0};
  for (auto& p : pairs) {
    socks.push_back(std::make_unique<asio::ip::tcp::socket>(engine->Context(), asio::ip::tcp::v4(), p.first));
    socks.back()->native_non_blocking(true);
    owners.push_back(std::make_unique<Owner>());
    handlers.push_back(std::make_unique<TNetEventHandler>(
        *socks.back(), *engine, owners.back().get(),
        [&, i = handlers.size()](uint32_t n) {
          moved += n;
          // The index was taken before this handler was added, so it names the handler itself.
          // Each completion starts the next send, and a count of 0 ends the chain.
          if (n > 0) handlers[i]->SendFile(fd, 0, 256 << 20);  // again, until the engine goes
        },
        nullptr, false));
  }
  std::vector<std::thread> readers;
  for (auto& p : pairs)
    readers.emplace_back([fd = p.second] {
      char buf[1 << 16];
      // Ends when recv gives 0 or an error, which the shutdown below brings about.
      while (::recv(fd, buf, sizeof buf, 0) > 0) {
      }
    });
  // Started only once all handlers exist: the callbacks index into the vector, which may move its
  // storage while it grows.
  for (auto& hd : handlers) hd->SendFile(fd, 0, 256 << 20);
  // Waits for 64 MiB in total, so the close meets sends in full flow.
  ASSERT_TRUE(WaitFor([&] { return moved.load() > (64 << 20); }));
  engine->Close();  // sends on the pool and waits on the worker are cut off here
  // The sockets belong to the engine's io_context and have to go before it does.
  socks.clear();
  for (auto& p : pairs) ::shutdown(p.second, SHUT_RDWR);
  for (auto& r : readers) r.join();
  engine.reset();
  // With the engine gone nothing can complete any more, so a reference still held here would never
  // be returned.
  for (auto& o : owners) EXPECT_EQ(o->refs.load(), 0);
  handlers.clear();
  // Closed only after the readers are joined, so no reader can be left on a descriptor number that
  // has been given out again.
  for (auto& p : pairs) ::close(p.second);
  ::close(fd);
}

namespace {
// Fills the non-blocking socket Fd until it takes no more.
void FillSocket(int Fd) {
  ::fcntl(Fd, F_SETFL, ::fcntl(Fd, F_GETFL) | O_NONBLOCK);
  const std::string block(1 << 16, 'f');
  // A partial write still returns a positive count and the loop goes on; it stops at the error
  // that reports no room.
  while (::send(Fd, block.data(), block.size(), MSG_DONTWAIT) > 0) {
  }
}
}  // namespace

TEST(SvrCompletionPortEngine, WaitWritableSeesTheDrainedSocketTheBoundAndTheClose) {
  auto engine = std::make_unique<TSvrCompletionPortEngine>();
  // A local stream pair stays full once filled; over TCP, data in flight or a window probe may
  // free room while nobody reads.
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  const int a = pair[0], b = pair[1];
  FillSocket(a);
  EXPECT_FALSE(engine->WaitWritable(a, 20));  // full: the bound ends the wait
  {
    // -1 means that the wait has not returned yet; 0 and 1 are its result.
    std::atomic<int> writable{-1};
    std::thread waiter([&, fd = a] { writable = engine->WaitWritable(fd, 120000) ? 1 : 0; });
    std::vector<char> buf(1 << 16);
    // Keeps taking bytes until the waiter reports. An empty socket gives -1 here and the loop
    // simply tries again; only an end of stream, 0, would stop it early.
    while (writable.load() < 0 && ::recv(b, buf.data(), buf.size(), MSG_DONTWAIT) != 0) {
    }
    waiter.join();
    EXPECT_EQ(writable.load(), 1);
  }
  FillSocket(a);
  // A wait in progress ends at the close, long before its bound; later ones at once.
  const auto t0 = std::chrono::steady_clock::now();
  std::atomic<int> writable{-1};
  std::atomic<pid_t> waiting{0};
  std::thread waiter([&, fd = a] {
    // Publishes the thread's id, by which the test can tell when this thread is blocked.
    waiting = CurrentThreadId();
    writable = engine->WaitWritable(fd, 120000) ? 1 : 0;
  });
  EXPECT_TRUE(WaitFor([&] { return waiting.load() != 0; }));
  // The close must meet a wait already blocked in poll. If it came earlier, only the case of a
  // wait begun after the close would be tested.
  EXPECT_TRUE(WaitForThreadBlockedIn(waiting.load(), SYS_poll));
  engine->Close();
  waiter.join();
  EXPECT_EQ(writable.load(), 0);
  // Far below the bound of 120000 ms, so it was the close that ended the wait and not the time
  // limit.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60));
  EXPECT_FALSE(engine->WaitWritable(a, 120000));
  ::close(a);
  ::close(b);
}

TEST(NetSettings, ReadFromTheNetworkSectionWithBounds) {
  TNetSettings d = TNetSettings::FromConfig();  // missing keys: defaults, written back
  EXPECT_EQ(d.ConnectTimeOut, 5000);
  EXPECT_EQ(d.MaxSendQueueBytes, 16 << 20);
  // The fallback of -1 does not come back, so the default really was stored under this key.
  EXPECT_EQ(PubConfiger().GetInteger("Network", "MaxSendQueueBytes", -1), 16 << 20);
  PubConfiger().SetInteger("Network", "ConnectTimeOut", 1);     // below the floor
  PubConfiger().SetInteger("Network", "MaxSendQueueBytes", 0);  // bound off
  TNetSettings s = TNetSettings::FromConfig();
  // 1 is raised to the floor of 100, whereas 0 for the queue bound is kept as it is, since it
  // switches the bound off.
  EXPECT_EQ(s.ConnectTimeOut, 100);
  EXPECT_EQ(s.MaxSendQueueBytes, 0);
  // The configuration is shared by the whole process, so the defaults are put back for whatever
  // reads it later.
  PubConfiger().SetInteger("Network", "ConnectTimeOut", 5000);
  PubConfiger().SetInteger("Network", "MaxSendQueueBytes", 16 << 20);
}
