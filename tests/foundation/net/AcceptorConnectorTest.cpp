// Listening and connecting: the accept thread, the connector's attempts and retries.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "LogText.h"
#include "Sockets.h"
#include "TempDir.h"
#include "TestEnvironment.h"
#include "WaitFor.h"
#include "log/SysLog.h"
#include "net/AcceptHeadroom.h"
#include "net/NetRuntime.h"
#include "net/SvrCompletionPortEngine.h"
#include "net/SvrNetAcceptor.h"
#include "net/SvrNetConnector.h"
#include "sys/RefCounted.h"

static auto* const kEnv = InstallTestEnvironment({.Runtime = false});

namespace {

// Collects what a connector or acceptor hands over.
struct Sockets {
  std::mutex lock;
  std::vector<int> got;
  TOnSocketAccept Handler() {
    return [this](void*, int s, TNetSocketType, const std::string&) {
      std::lock_guard g(lock);
      got.push_back(s);
    };
  }
  size_t Count() {
    std::lock_guard g(lock);
    return got.size();
  }
  int At(size_t i) {
    std::lock_guard g(lock);
    return got.at(i);
  }
  ~Sockets() {
    std::lock_guard g(lock);
    for (int s : got)
      if (s >= 0) ::close(s);
  }
};

/// A connection from Source (a loopback address) to 127.0.0.1:Port, or -1.
int ConnectFrom(const char* Source, int Port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, Source, &a.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(Port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    if (s >= 0) ::close(s);
    return -1;
  }
  return s;
}

uint32_t Address(const char* Text) {
  in_addr a{};
  ::inet_pton(AF_INET, Text, &a);
  return a.s_addr;
}

struct ConnectorFixture : ::testing::Test {
  std::unique_ptr<TNetRuntime> runtime = std::make_unique<TNetRuntime>(TNetSettings{});
};

}  // namespace

TEST(SvrNetAcceptor, AcceptsUntilStopEndsTheThread) {
  Sockets in;
  TSvrNetAcceptor acc;
  ASSERT_TRUE(acc.Run(".", 0, in.Handler()));  // all local addresses
  int port = acc.Port();
  ASSERT_GT(port, 0);
  int c1 = ConnectTcp(port), c2 = ConnectTcp(port);
  ASSERT_GE(c1, 0);
  ASSERT_TRUE(WaitFor([&] { return in.Count() == 2; }));
  acc.Stop();  // returns once the accept thread has ended
  EXPECT_FALSE(acc.Running());
  EXPECT_EQ(ConnectTcp(port), -1);
  ::close(c1);
  ::close(c2);
}

// The backlog is the system's maximum: while the owner is busy with the first socket, a
// burst of connects (far more than 128) completes its handshakes in the listen queue.
TEST(SvrNetAcceptor, BacklogHoldsABurstWhileTheOwnerIsBusy) {
  constexpr int kBurst = 600;
  std::mutex lock;
  std::condition_variable cv;
  bool release = false;
  auto letGo = [&] {
    {
      std::lock_guard g(lock);
      release = true;
    }
    cv.notify_all();
  };
  Sockets in;
  TSvrNetAcceptor acc;
  struct TLetGo {
    std::function<void()> F;
    ~TLetGo() { F(); }  // also when an assertion ends the test: Stop joins the accept thread
  } guard{letGo};
  ASSERT_TRUE(acc.Run("127.0.0.1", 0, [&](void* a, int s, TNetSocketType t, const std::string& c) {
    {
      std::unique_lock lk(lock);
      cv.wait(lk, [&] { return release; });
    }
    in.Handler()(a, s, t, c);
  }));
  sockaddr_in dst{};
  dst.sin_family = AF_INET;
  dst.sin_port = htons(static_cast<uint16_t>(acc.Port()));
  dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<int> clients;
  for (int i = 0; i < kBurst; ++i) {
    int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(c, 0);
    ::connect(c, reinterpret_cast<sockaddr*>(&dst), sizeof dst);
    clients.push_back(c);
  }
  // Every handshake completes although only one socket has been taken from the queue.
  auto connected = [&] {
    for (int c : clients) {
      pollfd p{c, POLLOUT, 0};
      if (::poll(&p, 1, 0) != 1 || !(p.revents & POLLOUT)) return false;
      int e = 0;
      socklen_t l = sizeof e;
      ::getsockopt(c, SOL_SOCKET, SO_ERROR, &e, &l);
      if (e != 0) return false;
    }
    return true;
  };
  EXPECT_TRUE(WaitFor(connected, 20000));
  letGo();
  EXPECT_TRUE(WaitFor([&] { return in.Count() == kBurst; }, 30000));
  acc.Stop();
  for (int c : clients) ::close(c);
}

TEST(SvrNetAcceptor, SecondListenerOnThePortFails) {
  Sockets in;
  TSvrNetAcceptor a, b;
  ASSERT_TRUE(a.Run("127.0.0.1", 0, in.Handler()));
  EXPECT_FALSE(b.Run("127.0.0.1", a.Port(), in.Handler()));
  EXPECT_FALSE(b.Run(".", a.Port(), in.Handler()));
  EXPECT_FALSE(b.Running());
  // The port is free again after Stop (SO_REUSEADDR) and can be taken at once.
  int port = a.Port();
  a.Stop();
  EXPECT_TRUE(b.Run("127.0.0.1", port, in.Handler()));
}

TEST(SvrNetAcceptor, ThrowingOwnerLosesOnlyThatSocket) {
  std::atomic<int> calls{0};
  TSvrNetAcceptor acc;
  std::vector<int> kept;
  std::mutex lock;
  ASSERT_TRUE(acc.Run("127.0.0.1", 0, [&](void*, int s, TNetSocketType, const std::string&) {
    if (calls++ == 0) throw std::runtime_error("owner failed");
    std::lock_guard g(lock);
    kept.push_back(s);
  }));
  int c1 = ConnectTcp(acc.Port());
  char b;
  EXPECT_EQ(::recv(c1, &b, 1, 0), 0);  // the acceptor closed the first socket
  int c2 = ConnectTcp(acc.Port());
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard g(lock);
    return kept.size() == 1;
  }));
  acc.Stop();
  ::close(c1);
  ::close(c2);
  ::close(kept[0]);
}

// Lowers the descriptor limit to 16 above the lowest free descriptor and takes every one left
// with duplicates of Spare (into Filler); false when the limit cannot be set.
bool UseUpDescriptors(int Spare, std::vector<int>& Filler) {
  rlimit low{};
  ::getrlimit(RLIMIT_NOFILE, &low);
  const int lowest = ::dup(Spare);
  ::close(lowest);
  low.rlim_cur = static_cast<rlim_t>(lowest + 16);
  if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return false;
  for (int d; (d = ::dup(Spare)) >= 0;) Filler.push_back(d);
  return true;
}

// Runs in a child process of its own, so the descriptor limit meets no other test's descriptors.
// Exit codes: 0 passed, 1 set-up failed, 2 accepted while out of descriptors, 3 never accepted, 4 logged not once.
int OutOfDescriptorsChild() {
  SysLog().LogByTime("out-of-descriptors test");  // the log's file is open before the descriptors run out
  int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Standard input may be closed (CI runs without one): duplicate a descriptor of our own.
  const int spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (c < 0 || spare < 0) return 1;
  // Linux reserves the descriptor when accept begins to wait, so the limit must hold before the
  // accept thread starts: every descriptor is taken but one, which the listener gets.
  rlimit old{};
  ::getrlimit(RLIMIT_NOFILE, &old);
  std::vector<int> filler;
  if (!UseUpDescriptors(spare, filler) || filler.empty()) return 1;
  ::close(filler.back());
  filler.pop_back();
  Sockets in;
  TSvrNetAcceptor acc;
  if (!acc.Run("127.0.0.1", 0, in.Handler(), "emfile")) return 1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(acc.Port()));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int rc = ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);  // completes in the backlog
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  const size_t during = in.Count();
  for (int d : filler) ::close(d);
  ::setrlimit(RLIMIT_NOFILE, &old);
  if (rc != 0) return 1;
  if (during != 0) return 2;
  if (!WaitFor([&] { return in.Count() == 1; })) return 3;  // accepted once descriptors are back
  acc.Stop();
  ::close(c);
  ::close(spare);
  const std::string all = ProcessLogText();
  size_t n = 0;
  for (size_t p = all.find("[emfile] TSvrNetAcceptor accept failed"); p != std::string::npos;
       p = all.find("[emfile] TSvrNetAcceptor accept failed", p + 1))
    ++n;
  return n == 1 ? 0 : 4;
}

TEST(SvrNetAcceptorDeathTest, OutOfDescriptorsBacksOffAndLogsOnce) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' runtimes need descriptors of their own; the normal build runs this test";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no thread of earlier tests holds a lock
  EXPECT_EXIT(std::_Exit(OutOfDescriptorsChild()), ::testing::ExitedWithCode(0), "");
}

TEST(AcceptHeadroom, ReserveAndShareFollowTheLimit) {
  struct TCase {
    int64_t Limit, Configured, Reserve;
  } reserves[] = {{4096, 0, 256}, {20000, 0, 1024}, {1048576, 0, 1024}, {300, 0, 32}, {40, 0, 10}, {4096, 100, 100}};
  for (const auto& c : reserves) EXPECT_EQ(TAcceptHeadroom::Reserve(c.Limit, c.Configured), c.Reserve) << c.Limit;
  EXPECT_EQ(TAcceptHeadroom::PerAddress(3840, 0), 480);
  EXPECT_EQ(TAcceptHeadroom::PerAddress(100, 0), 64);
  EXPECT_EQ(TAcceptHeadroom::PerAddress(3840, 5), 5);
}

TEST(AcceptHeadroom, AnAddressHoldsItsShareUntilItsConnectionsPassTheirCheck) {
  TNetSettings settings;
  settings.MaxUncheckedPerAddress = 3;
  TNetRuntime runtime(settings);
  Sockets in;
  TSvrNetAcceptor acc;
  ASSERT_TRUE(acc.Run(".", 0, in.Handler(), "share"));
  std::vector<int> from2;
  for (int i = 0; i < 4; ++i) from2.push_back(ConnectFrom("127.0.0.2", acc.Port()));
  ASSERT_TRUE(WaitFor([&] { return in.Count() == 3; }));
  EXPECT_TRUE(ClosedWithoutData(from2[3])) << "the fourth unchecked connection of one address";
  EXPECT_EQ(AcceptHeadroom().UncheckedOf(Address("127.0.0.2")), 3u);
  // Another address has a share of its own.
  const int from3 = ConnectFrom("127.0.0.3", acc.Port());
  ASSERT_TRUE(WaitFor([&] { return in.Count() == 4; }));
  // A connection that passed its check no longer counts: the address may open one more.
  AcceptHeadroom().Checked(in.At(0));
  from2.push_back(ConnectFrom("127.0.0.2", acc.Port()));
  ASSERT_TRUE(WaitFor([&] { return in.Count() == 5; }));
  acc.Stop();
  for (int s : from2) ::close(s);
  ::close(from3);
  for (size_t i = 0; i < in.Count(); ++i) AcceptHeadroom().Closed(in.At(i));
  EXPECT_EQ(AcceptHeadroom().UncheckedOf(Address("127.0.0.2")), 0u);
  EXPECT_EQ(AcceptHeadroom().UncheckedOf(Address("127.0.0.3")), 0u);
}

// In a child process, as the test above. Exit codes: 0 passed, 1 set-up failed, 2 handed over,
// 3 not closed at once, 4 not logged.
int SpareDescriptorChild() {
  SysLog().LogByTime("spare descriptor test");
  const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (c < 0 || spare < 0) return 1;
  Sockets in;
  TSvrNetAcceptor acc;  // keeps the process's spare descriptor from now on
  if (!acc.Run("127.0.0.1", 0, in.Handler(), "spare")) return 1;
  rlimit old{};
  ::getrlimit(RLIMIT_NOFILE, &old);
  std::vector<int> filler;
  if (!UseUpDescriptors(spare, filler)) return 1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(acc.Port()));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int rc = ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
  const bool closed = rc == 0 && ClosedWithoutData(c, 10000);
  for (int d : filler) ::close(d);
  ::setrlimit(RLIMIT_NOFILE, &old);
  acc.Stop();
  if (rc != 0) return 1;
  if (in.Count() != 0) return 2;
  if (!closed) return 3;
  return ProcessLogText().find("[spare] out of descriptors: connection from 127.0.0.1 accepted and closed at once") !=
                 std::string::npos
             ? 0
             : 4;
}

TEST(SvrNetAcceptorDeathTest, OutOfDescriptorsTheSpareTellsTheClientAtOnce) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' runtimes need descriptors of their own; the normal build runs this test";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(SpareDescriptorChild()), ::testing::ExitedWithCode(0), "");
}

namespace {
/// Whether the log holds the connector's report of a first failed attempt for Context.
bool AttemptFailed(const std::string& Context, int Port) {
  return ProcessLogText().find("[" + Context + "] Device connect to ip:127.0.0.1,port:" + std::to_string(Port) + " failed") !=
         std::string::npos;
}
}  // namespace

TEST_F(ConnectorFixture, RetriesUntilSomethingListens) {
  TBoundTcpPort port;  // refuses until it listens
  Sockets out;
  TSvrNetConnector con;
  con.Connect("127.0.0.1", port.Port(), out.Handler(), "retry", 300, 0);
  ASSERT_TRUE(WaitFor([&] { return AttemptFailed("retry", port.Port()); }));
  EXPECT_EQ(out.Count(), 0u);
  port.Listen();
  ASSERT_TRUE(WaitFor([&] { return out.Count() == 1; }));
  EXPECT_GE(out.At(0), 0);
  const int accepted = port.Accept();
  EXPECT_GE(accepted, 0);
  if (accepted >= 0) ::close(accepted);
  con.Stop();
}

TEST_F(ConnectorFixture, SingleAttemptReportsMinusOneOnce) {
  const char* targets[] = {"127.0.0.1", "no.such.host.invalid", "0.0.0.0", "999.1.1.1"};
  TBoundTcpPort refusing;
  const int port = refusing.Port();
  for (const char* ip : targets) {
    Sockets out;
    TSvrNetConnector con;
    con.Connect(ip, port, out.Handler(), "once", INFINITE, 0);
    ASSERT_TRUE(WaitFor([&] { return out.Count() == 1; })) << ip;
    ASSERT_TRUE(WaitFor([&] { return !con.Running(); })) << ip;  // its attempt is over: no later event
    EXPECT_EQ(out.Count(), 1u) << ip;
    EXPECT_EQ(out.At(0), -1) << ip;
  }
  Sockets none;
  TSvrNetConnector con;
  con.Connect("127.0.0.1", 0, none.Handler(), "port 0", INFINITE, 0);
  EXPECT_FALSE(con.Running());
  EXPECT_EQ(none.Count(), 0u);
}

TEST_F(ConnectorFixture, SecondConnectEndsTheFirstAndStopInsideOnSocket) {
  Sockets in;
  TSvrNetAcceptor acc;
  ASSERT_TRUE(acc.Run("127.0.0.1", 0, in.Handler()));
  Sockets first;
  TSvrNetConnector con;
  // The first attempt is refused and sits in its long pause between retries.
  TBoundTcpPort refusing;
  con.Connect("127.0.0.1", refusing.Port(), first.Handler(), "first", 60000, 0);
  ASSERT_TRUE(WaitFor([&] { return AttemptFailed("first", refusing.Port()); }));
  std::atomic<int> calls{0};
  std::vector<int> got;
  std::mutex lock;
  TOnSocketAccept again = [&](void*, int s, TNetSocketType, const std::string&) {
    {
      std::lock_guard g(lock);
      got.push_back(s);
    }
    // Reconnecting and stopping from the connector's own thread must not join it.
    if (calls++ == 0)
      con.Connect("127.0.0.1", acc.Port(), again, "again", 1000, 0);
    else
      con.Stop();
  };
  con.Connect("127.0.0.1", acc.Port(), again, "second", 1000, 0);
  ASSERT_TRUE(WaitFor([&] { return calls.load() == 2; }));
  EXPECT_EQ(first.Count(), 0u);
  con.Stop();
  std::lock_guard g(lock);
  for (int s : got) {
    EXPECT_GE(s, 0);
    ::close(s);
  }
}

TEST_F(ConnectorFixture, StopEndsADelayedAttemptWithoutEvent) {
  Sockets out;
  TSvrNetConnector con;
  TBoundTcpPort refusing;
  con.Connect("127.0.0.1", refusing.Port(), out.Handler(), "delayed", 1000, 60000);
  EXPECT_TRUE(con.Running());
  con.Stop();  // the delay is interrupted
  EXPECT_FALSE(con.Running());
  EXPECT_EQ(out.Count(), 0u);
}
