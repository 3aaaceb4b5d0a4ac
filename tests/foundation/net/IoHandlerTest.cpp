// Connections: reading, the send pump, the two-step close, the watcher.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "FreePort.h"
#include "Sockets.h"
#include "TempDir.h"
#include "TestEnvironment.h"
#include "WaitFor.h"
#include "net/NetRuntime.h"
#include "net/SvrCompletionPortEngine.h"
#include "net/SvrNetIoHandler.h"
#include "net/UserLock.h"
#include "sys/RefCounted.h"
#include "sys/SharedMemory.h"

static auto* const kEnv = InstallTestEnvironment({.Runtime = false});

namespace {

using TIo = TRef<TSvrNetIoHandler>;

struct IoFixture : ::testing::Test {
  std::unique_ptr<TNetRuntime> runtime = std::make_unique<TNetRuntime>(TNetSettings{});
  TSvrCompletionPortEngine engine;  // destroyed before the runtime
  std::vector<int> peers;
  std::atomic<int> closes{0};

  // A connection over one end of a loopback pair; the other end is returned in peer.
  TIo Open(int& peer, int sndbuf = 0) {
    auto [s, c] = TcpPair();
    if (sndbuf) {
      ::setsockopt(s, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
      ::setsockopt(c, SOL_SOCKET, SO_RCVBUF, &sndbuf, sizeof sndbuf);
    }
    peer = c;
    peers.push_back(c);
    TIo io = TIo::Share(new TSvrNetIoHandler(engine, s, "test"));
    io->OnClose = [this](TSvrNetIoHandler*) { ++closes; };
    return io;
  }
  ~IoFixture() override {
    for (int p : peers) ::close(p);
  }
};

// Records what the send pump reports.
class ProgressIo : public TSvrNetIoHandler {
 public:
  using TSvrNetIoHandler::TSvrNetIoHandler;
  std::mutex lock;
  std::vector<uint32_t> steps;

 protected:
  void DoSendProgress(uint32_t Count) override {
    std::lock_guard g(lock);
    steps.push_back(Count);
  }
};

}  // namespace

TEST_F(IoFixture, LinesAcrossReceivesAndTheLengthLimit) {
  int peer;
  TIo io = Open(peer);
  std::mutex lock;
  std::vector<std::string> lines;
  io->OnLine = [&](TSvrNetIoHandler* s, const std::string& l) {
    {
      std::lock_guard g(lock);
      lines.push_back(l);
    }
    s->ReadLine(512);  // the next line, started inside the event
  };
  io->ReadLine(512);  // from a foreign thread: carried out on the worker
  SendAll(peer, "hello\r\nwor");
  // "hello" is out, so the receive that held "wor" is done: the rest comes in a later one.
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard g(lock);
    return lines.size() == 1;
  }));
  std::string many;
  for (int i = 0; i < 2000; ++i) many += "l" + std::to_string(i) + "\r\n";
  SendAll(peer, "ld\r\n" + many);
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard g(lock);
    return lines.size() == 2002;
  }));
  EXPECT_EQ(lines[0], "hello");
  EXPECT_EQ(lines[1], "world");
  EXPECT_EQ(lines[2001], "l1999");
  EXPECT_EQ(closes.load(), 0);
  SendAll(peer, std::string(600, 'x') + "\r\n");  // over 512: the connection closes
  EXPECT_TRUE(PeerClosed(peer));
  EXPECT_TRUE(WaitFor([&] { return closes.load() == 1; }));
}

TEST_F(IoFixture, StreamAndBufferReads) {
  int peer;
  TIo io = Open(peer);
  TSharedMemory* m = new TSharedMemory();
  std::atomic<int> step{0};
  char raw[8] = {};
  io->OnStream = [&](TSvrNetIoHandler* s, TSharedMemory* st) {
    if (step++ == 0) {
      EXPECT_EQ(st->ToString(), "0123456789");
      s->ReadBuffer(raw, 8);
    } else
      EXPECT_EQ(st->ToString(), "abcde");
  };
  io->OnBuffer = [&](TSvrNetIoHandler* s, void*, int32_t n) {
    EXPECT_EQ(n, 8);
    ++step;
    TSharedMemory* fix = m;
    s->ReadSharedStreamFixSize(fix, 5);
  };
  io->ReadStream(m, 10);
  SendAll(peer, "0123456789");
  SendAll(peer, "ABCDEFGH");
  SendAll(peer, "abcde");
  ASSERT_TRUE(WaitFor([&] { return step.load() == 3; }));
  EXPECT_EQ(std::string(raw, 8), "ABCDEFGH");
  EXPECT_EQ(m->ToString(), "abcde");
  io->Close();
  io.reset();
  // m outlives the connection's use of it: the close event is the last worker step.
  ASSERT_TRUE(WaitFor([&] { return closes.load() == 1; }));
  m->Release();
}

TEST_F(IoFixture, TwoConcurrentClosesGiveOneOnClose) {
  int peer;
  TIo io = Open(peer);
  char buf[16];
  io->ReadBufferAny(buf, sizeof buf);  // a pending receive that the close ends with 0 bytes
  std::vector<std::thread> t;
  std::atomic<bool> go{false};
  for (int i = 0; i < 8; ++i)
    t.emplace_back([&] {
      while (!go.load()) {
      }
      io->Close();
    });
  go = true;
  for (auto& th : t) th.join();
  ASSERT_TRUE(WaitFor([&] { return closes.load() >= 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(closes.load(), 1);
  EXPECT_TRUE(io->isClosing());
  EXPECT_TRUE(io->IsClosed());
  EXPECT_FALSE(io->WriteStr("late"));  // ignored while closing
}

TEST_F(IoFixture, ObjectOutlivesTheWatchersClose) {
  int peer;
  std::atomic<int> socketAtFree{-2};
  std::atomic<int64_t> freedAfter{-1};
  std::atomic<bool> freed{false};
  TNetStopwatch since;
  {
    TIo io = Open(peer);
    io->OnFree = [&](TSvrNetIoHandler* s) {
      socketAtFree = s->Socket();
      freedAfter = since.ElapsedMilliseconds();
      freed = true;
    };
    since.Restart();
    io->Close();
  }                               // the owner lets go at once
  EXPECT_TRUE(PeerClosed(peer));  // the shutdown reaches the peer right away
  ASSERT_TRUE(WaitFor([&] { return freed.load(); }, 4000));
  EXPECT_EQ(socketAtFree.load(), -1);
  EXPECT_GE(freedAfter.load(), 1000);
}

TEST_F(IoFixture, DelayFreeHoldsForTheFirstCallsTimeOut) {
  int peer;
  std::atomic<bool> freed{false};
  std::atomic<int64_t> freedAfter{-1};
  TNetStopwatch since;
  {
    TIo io = Open(peer);
    io->OnFree = [&](TSvrNetIoHandler*) {
      freedAfter = since.ElapsedMilliseconds();
      freed = true;
    };
    io->DelayFree(2500);
    io->DelayFree(60000);  // ignored
    io->Close();
  }
  // The socket is closed after about a second; the delayed reference keeps the object for
  // the first call's 2.5 s, and the second call's minute never applies.
  ASSERT_TRUE(WaitFor([&] { return freed.load(); }, 30000));
  EXPECT_GE(freedAfter.load(), 2500);
}

TEST_F(IoFixture, IdleTimeOutClosesWithinTimeOutPlusOneSecond) {
  TNetStopwatch before;  // started before the idle connection's own clock
  int peer;
  TIo idle = Open(peer);
  TNetStopwatch after;  // started after it
  std::atomic<int64_t> closedAt{-1};
  idle->OnClose = [&](TSvrNetIoHandler*) { closedAt = before.ElapsedMilliseconds(); };
  idle->SetTimeout(1200);  // after the event: the watcher reads the time-out first
  int peer2;
  TIo alive = Open(peer2);
  // Its keep-alive (100 ms, under the watcher's interval of a second) fires on every pass of
  // the watcher, just before the pass looks at the idle connection, which it watched first.
  struct TPass {
    int64_t At;
    bool IdleOpen;
  };
  std::mutex lock;
  std::vector<TPass> passes;
  alive->OnKeepAlive = [&](TSvrNetIoHandler*) {
    std::lock_guard g(lock);
    passes.push_back({after.ElapsedMilliseconds(), !idle->isClosing()});
  };
  alive->SetKeepAliveTime(100);
  alive->SetKeepAlive(true);
  // Until a pass found it closed.
  ASSERT_TRUE(WaitFor(
      [&] {
        std::lock_guard g(lock);
        return !passes.empty() && !passes.back().IdleOpen;
      },
      10000));
  ASSERT_TRUE(WaitFor([&] { return closedAt.load() >= 0; }));
  EXPECT_GE(closedAt.load(), 1200);
  // A pass that came 1.2 s after the connection's last activity closed it: the next pass finds it closed.
  std::lock_guard g(lock);
  for (size_t i = 0; i + 1 < passes.size(); ++i) {
    if (passes[i].At < 1200) continue;
    EXPECT_FALSE(passes[i + 1].IdleOpen) << "pass " << i << " at " << passes[i].At << " ms";
  }
  EXPECT_FALSE(alive->isClosing());
  alive->Close();
}

TEST_F(IoFixture, UserTagFiresAfterOneMegabyteWentOut) {
  int peer;
  TIo io = Open(peer, 16384);
  std::atomic<int> tag{0};
  std::atomic<int64_t> queuedAtTag{-1};
  io->OnUserTag = [&](TSvrNetIoHandler* s, int32_t t) {
    queuedAtTag = s->QueuedMemory();
    tag = t;
  };
  std::string data(1 << 20, 'm');
  for (size_t i = 0; i < data.size(); i += 997) data[i] = static_cast<char>('a' + i % 26);
  // Written in pieces from another thread while the pump runs.
  for (size_t i = 0; i < data.size(); i += 65536) ASSERT_TRUE(io->WriteBuffer(data.data() + i, 65536));
  io->WriteUserTag(7);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(tag.load(), 0);  // the reader has not read: the data is still queued
  std::string got = ReadExactly(peer, data.size());
  ASSERT_TRUE(WaitFor([&] { return tag.load() == 7; }));
  EXPECT_EQ(queuedAtTag.load(), 0);
  EXPECT_TRUE(got == data);
  // With nothing queued the tag is posted at once.
  io->WriteUserTag(8);
  EXPECT_TRUE(WaitFor([&] { return tag.load() == 8; }));
  io->Close();
}

TEST_F(IoFixture, EmptyItemsAreNotQueuedAndFileFollowsItsHead) {
  int peer;
  TIo io = Open(peer);
  TempDir dir;
  std::string empty = dir.file("empty"), path = dir.file("body");
  std::fclose(std::fopen(empty.c_str(), "wb"));
  std::string body;
  for (int i = 0; i < 200000; ++i) body += static_cast<char>('A' + i % 23);
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(body.data(), 1, body.size(), f);
  std::fclose(f);
  TSharedMemory* none = new TSharedMemory();
  EXPECT_TRUE(io->WriteMem(none));
  none->Release();
  EXPECT_TRUE(io->WriteBuffer("", 0));
  EXPECT_TRUE(io->WriteStr(""));
  EXPECT_TRUE(io->WriteFile(empty));
  EXPECT_TRUE(io->WriteFile(path, 300000));  // past the end: nothing
  EXPECT_FALSE(io->WriteFile(dir.file("missing")));
  EXPECT_FALSE(io->CanSend());
  EXPECT_TRUE(io->WriteStr("HEAD 5000\r\n"));
  EXPECT_TRUE(io->WriteFile(path, 100, 5000));
  EXPECT_TRUE(io->WriteLine("tail"));
  std::string want = "HEAD 5000\r\n" + body.substr(100, 5000) + "tail\r\n";
  std::string got = ReadExactly(peer, want.size());
  EXPECT_TRUE(got == want);
  EXPECT_EQ(closes.load(), 0);
  io->Close();
}

// Head-and-body items through a small socket buffer: partial sends end inside heads and inside
// bodies; the body is shared by the items, never changed, and freed with the last one.
TEST_F(IoFixture, HeadsWithSharedBodiesLeaveWholeAndInOrder) {
  int peer;
  TIo io = Open(peer, 16384);
  std::string text(30000, 'c');
  for (size_t i = 0; i < text.size(); i += 331) text[i] = static_cast<char>('a' + i % 26);
  TSharedMemory* body = NewSharedMemory(text);
  const std::string longHead = "LONG " + std::string(300, 'h') + "\r\n";
  std::string want;
  for (int i = 0; i < 40; ++i) {
    const std::string head = i % 7 == 3 ? longHead : "MSG " + std::to_string(i) + "\r\n";
    ASSERT_TRUE(io->WriteHeadAndMem(head, i % 5 == 4 ? nullptr : body));
    want += head + (i % 5 == 4 ? std::string() : text);
    if (i % 9 == 0) {
      ASSERT_TRUE(io->WriteStr("between\r\n"));
      want += "between\r\n";
    }
  }
  EXPECT_TRUE(io->WriteHeadAndMem("", nullptr));  // empty: not queued
  const std::string got = ReadExactly(peer, want.size());
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want) << got.substr(0, 200);
  EXPECT_TRUE(WaitFor([&] { return io->QueuedMemory() == 0; }));
  EXPECT_EQ(body->ToString(), text);
  body->Release();
  EXPECT_EQ(closes.load(), 0);
  io->Close();
}

TEST_F(IoFixture, SendQueueBoundClosesAReaderThatDoesNotRead) {
  int peer;
  TIo io = Open(peer, 16384);
  io->SetMaxSendQueueBytes(1 << 20);
  std::string block(64 * 1024, 'b');
  int written = 0;
  while (io->WriteBuffer(block.data(), block.size()) && written < 1000) ++written;
  // What the kernel took is no longer queued; the rest stays under the bound.
  EXPECT_LT(written, 1000);
  EXPECT_LE(written * block.size(), static_cast<size_t>(2 << 20));
  EXPECT_GE(written, 8);
  EXPECT_TRUE(io->isClosing());
  EXPECT_TRUE(WaitFor([&] { return closes.load() == 1; }));

  int peer2;  // a trusted link with the bound switched off
  TIo link = Open(peer2, 16384);
  link->SetMaxSendQueueBytes(0);
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(link->WriteBuffer(block.data(), block.size()));
  EXPECT_FALSE(link->isClosing());
  EXPECT_TRUE(ReadExactly(peer2, 64 * block.size()).size() == 64 * block.size());
  link->Close();
}

TEST_F(IoFixture, ProgressReportAndGracefulClose) {
  auto [s, c] = TcpPair();
  peers.push_back(c);
  auto* p = new ProgressIo(engine, s, "test");
  TIo io = TIo::Share(p);
  p->SetSendProgressReport(true);
  std::string data(10000, 'p');
  ASSERT_TRUE(io->WriteBuffer(data.data(), data.size()));
  io->CloseGraceful();  // sends what is queued, then closes
  EXPECT_TRUE(ReadExactly(c, data.size()) == data);
  EXPECT_TRUE(PeerClosed(c));
  std::lock_guard g(p->lock);
  uint32_t sum = 0;
  for (uint32_t n : p->steps) {
    EXPECT_LE(n, 4096u);
    sum += n;
  }
  EXPECT_EQ(sum, 10000u);
  EXPECT_GE(p->steps.size(), 3u);
}

namespace {
struct TTestSession : TIoSession {
  int Steps = 0;
};
struct TOtherSession : TIoSession {};
}  // namespace

TEST_F(IoFixture, TheSessionIsTypedAndReachedOnlyUnderTheUserLock) {
  int peer;
  TIo io = Open(peer);
  {
    TUserLock<TTestSession> s(*io);  // the first lock creates the session
    EXPECT_EQ(s->UserId, -1);
    s->Steps = 1;
    s->UTag = -1;
    TUserLock<TIoSession> again(*io);  // re-entrant, and the base view of the same session
    EXPECT_EQ(again->UTag, -1);
  }
  EXPECT_THROW(TUserLock<TOtherSession>{*io}, std::logic_error);
  // Another thread gets the lock: the failed one above left it free.
  std::thread([&] { EXPECT_EQ(TUserLock<TTestSession>(*io)->Steps, 1); }).join();
  io->Close();
}

// Answers queued inside a read event leave when the event ends: in order, gathered, and also
// when the event closes the connection right after queueing them.
TEST_F(IoFixture, AnswersOfOneReadEventLeaveInOrderAlsoBeforeAClose) {
  int peerA, peerB;
  TIo a = Open(peerA), b = Open(peerB);
  int nodelay = 0;
  socklen_t len = sizeof nodelay;
  ASSERT_EQ(::getsockopt(a->Socket(), IPPROTO_TCP, TCP_NODELAY, &nodelay, &len), 0);
  EXPECT_NE(nodelay, 0);  // no Nagle wait behind a small answer
  char buf[1];
  a->OnBuffer = [&](TSvrNetIoHandler* s, void*, int32_t) {
    if (buf[0] == 'c') {  // answer, then close at once
      s->WriteStr("bye");
      s->Close();
      return;
    }
    for (int i = 0; i < 3; ++i) s->WriteStr(std::string(1, static_cast<char>('1' + i)));
    b->WriteStr(std::string("to-b"));  // another connection of the same engine
    s->ReadBuffer(buf, 1);
  };
  a->ReadBuffer(buf, 1);
  ASSERT_TRUE(SendAll(peerA, "x"));
  EXPECT_EQ(ReadExactly(peerA, 3), "123");
  EXPECT_EQ(ReadExactly(peerB, 4), "to-b");
  // Writes from another thread are taken up on the worker with everything queued by then.
  for (int i = 0; i < 50; ++i) b->WriteStr(std::to_string(i % 10));
  EXPECT_EQ(ReadExactly(peerB, 50), "01234567890123456789012345678901234567890123456789");
  ASSERT_TRUE(SendAll(peerA, "c"));
  EXPECT_EQ(ReadExactly(peerA, 3), "bye");
  EXPECT_TRUE(PeerClosed(peerA));
  b->Close();
  EXPECT_TRUE(WaitFor([&] { return closes.load() == 2; }));
}
