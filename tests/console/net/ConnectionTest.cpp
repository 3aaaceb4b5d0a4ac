// The buffered connection over TCP: send items in order, markers, graceful close, the close
// event, the watcher, and the connector.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <random>
#include <thread>

#include "ConsoleTestUtil.h"
#include "base/Digest.h"
#include "console/net/ConsoleUtils.h"
#include "console/net/NetConnector.h"
#include "console/net/NetIOHandler.h"
#include "console/net/NetIOWatch.h"
#include "console/net/NetMessageBox.h"
#include "console/net/NetMessageEngine.h"
#include "console/net/NetWorkEngine.h"
#include "console/net/Stream.h"
#include "sys/RefCounted.h"
#include "sys/SharedBuffer.h"
#include "sys/SharedMemory.h"

using namespace corlane;

namespace {

// The same size and seed give the same bytes, so a test can build the expected content again
// instead of keeping it.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// The stream is a temporary and closes at the end of its statement, so the file is complete when
// the path is returned.
std::string WriteTempFile(const TempDir& dir, const std::string& name, const std::string& bytes) {
  const std::string path = dir.file(name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// One end of a TCP pair belongs to the connection under test; the other, peer, is a plain socket
// that the test reads and writes directly.
class ConsoleConnection : public ::testing::Test {
 protected:
  void SetUp() override { std::tie(peer, mine) = TcpPair(); }
  // The close is finished while the runtime still exists, then the test's reference goes, then the
  // runtime. Only after that can the live counts be zero.
  void TearDown() override {
    if (conn) {
      conn->Close();
      ASSERT_TRUE(WaitForEvents([&] { return conn->Closed(); }));
      conn.reset();
    }
    if (peer >= 0) ::close(peer);
    rt.reset();
    ExpectNothingLive();
  }
  /// A connection over our end; its creation reference is held by the close notification.
  TNetIOHandler* Open(bool MainThreadEvents) {
    auto* c = new TNetIOHandler(rt->Engine(), mine, TNetSocketType::tcp);
    c->MainTrddNotify = MainThreadEvents;
    // A second reference, so the test can still ask the object for its state after the close
    // notification has let go of its own.
    conn = TRef<TNetIOHandler>::Share(c);
    return c;
  }

  std::unique_ptr<TConsoleNetRuntime> rt = std::make_unique<TConsoleNetRuntime>(TestSettings(), true);
  TempDir dir;
  int peer = -1, mine = -1;
  TRef<TNetIOHandler> conn;
};

TEST_F(ConsoleConnection, ItemsOfEveryKindArriveInOrderAndTheTagFiresAfterThem) {
  TNetIOHandler* c = Open(true);
  const std::string mem = RandomBytes(1 << 20, 1), streamed = RandomBytes(300000, 2), big = RandomBytes(200000, 3),
                    small = RandomBytes(1000, 4), shared = RandomBytes(5000, 5);
  std::string expected;
  // Atomic because the handler would set it from another thread in just the case it is there to
  // catch.
  std::atomic<bool> offMain{false};
  int64_t writtenAtTag = -1;
  int tag = 0;
  c->OnUserTag = [&](TNetIOHandler* h, int32_t t) {
    if (!IsMainThread()) offMain = true;
    tag = t;
    writtenAtTag = h->TotalWriteBytes();
  };
  std::string got;
  // Reading runs beside the writing, so the sender is not held up by a full socket. The constants
  // are 5 bytes of the shared buffer, 9 of "line\r\nstr" and 100 of the last buffer.
  std::thread reader([&] { got = ReadExactly(peer, mem.size() + streamed.size() + big.size() + small.size() + 5 + 9 + 100); });

  TSharedMemory* m = NewSharedMemory(mem);
  c->WriteMem(m);
  // Released right after queueing, while the bytes may still be unsent: the queue has to keep the
  // block alive by itself.
  m->Release();
  expected += mem;
  c->WriteUserTag(7);
  auto stream = std::make_unique<TTempFileStream>(dir.path());
  stream->Write(streamed.data(), streamed.size());
  c->WriteStream(std::move(stream), 0, 0);
  expected += streamed;
  c->WriteFile(WriteTempFile(dir, "big", big), 0, 0);
  expected += big;
  c->WriteFile(WriteTempFile(dir, "small", small), 0, 0);
  expected += small;
  uint8_t* sb = TSharedBuffer::GetSharedBuffer(static_cast<int32_t>(shared.size()));
  std::memcpy(sb, shared.data(), shared.size());
  // The arguments are length, then offset: 5 bytes from position 10, as in the substr below.
  c->WriteSharedBuffer(sb, 5, 10);
  TSharedBuffer::FreeSharedBuffer(sb);
  expected += shared.substr(10, 5);
  c->WriteLine("line");
  // An empty string must add nothing to the stream and must not hold up the items behind it.
  c->WriteStr("");
  c->WriteStr("str");
  expected += "line\r\nstr";
  const std::string hundred(100, 'x');
  c->WriteBuffer(hundred.data(), 100);
  expected += hundred;
  c->WriteUserTag(9);
  // After the join, got belongs to this thread alone.
  reader.join();

  ASSERT_EQ(got.size(), expected.size());
  EXPECT_EQ(MD5String(got), MD5String(expected));
  ASSERT_TRUE(WaitForEvents([&] { return tag == 9; }));
  // The tag saw every byte before it as written: 1048576 + 300000 + 200000 + 1000 + 5 + 9 + 100 =
  // 1549690.
  EXPECT_EQ(writtenAtTag, static_cast<int64_t>(expected.size()));
  EXPECT_FALSE(offMain.load());
  EXPECT_EQ(c->SendCacheSize(), 0);
  // Counts only what went as a stream: the 300000 bytes of the temporary file and the small file's
  // 1000. The 200000-byte file and the memory items are not in it.
  EXPECT_EQ(c->CurrentStreamWrited(), static_cast<int64_t>(streamed.size() + small.size()));
}

TEST_F(ConsoleConnection, FilesUpTo64KiBGoAsAStreamLargerOnesBySendfile) {
  TNetIOHandler* c = Open(true);
  for (size_t size : {size_t(65536), size_t(65537)}) {
    c->ResetCurrentStreamWrited();
    const std::string bytes = RandomBytes(size, static_cast<unsigned>(size));
    c->WriteFile(WriteTempFile(dir, "f" + std::to_string(size), bytes), 0, 0);
    EXPECT_EQ(ReadExactly(peer, size), bytes);
    // The peer can have the bytes before the sender has booked them, so the counter is read only
    // once the queue is empty.
    ASSERT_TRUE(WaitForEvents([&] { return c->SendCacheSize() == 0; }));
    // The counter shows which way was taken: 65536 bytes are counted as a stream, while 65537
    // leave it at 0.
    EXPECT_EQ(c->CurrentStreamWrited(), size == 65536 ? 65536 : 0) << size;
  }
  // A range of a file.
  c->WriteFile(dir.file("f65537"), 100, 50);
  // The file was filled with its size as the seed, so the same call gives its content again.
  EXPECT_EQ(ReadExactly(peer, 50), RandomBytes(65537, 65537).substr(100, 50));
  // A file that cannot be opened closes the connection.
  c->WriteFile(dir.file("missing"), 0, 0);
  EXPECT_TRUE(PeerClosed(peer));
}

TEST_F(ConsoleConnection, CloseGracefulSendsEverythingQueuedFirst) {
  TNetIOHandler* c = Open(true);
  int closes = 0;
  c->OnClose = [&](TNetIOHandler*) { ++closes; };
  const std::string a = RandomBytes(3 << 20, 7);
  TSharedMemory* m = NewSharedMemory(a);
  c->WriteMem(m);
  // The same block is queued twice, and both copies must arrive in full.
  c->WriteMem(m);
  m->Release();
  c->WriteStr("tail");
  c->CloseGraceful();
  c->WriteStr("ignored");  // queued behind the closing marker: never sent
  // Asks for 8 bytes more than should come, room for "ignored" and one more, so the read can end
  // short only because the connection closed.
  std::string got = ReadExactly(peer, 2 * a.size() + 4 + 7 + 1);
  EXPECT_EQ(got.size(), 2 * a.size() + 4);
  EXPECT_TRUE(got.compare(2 * a.size(), 4, "tail") == 0);
  ASSERT_TRUE(WaitForEvents([&] { return closes == 1; }));
}

TEST_F(ConsoleConnection, CloseGracefulOnAnEmptyQueueClosesAtOnce) {
  TNetIOHandler* c = Open(true);
  c->CloseGraceful();
  EXPECT_TRUE(PeerClosed(peer));
}

TEST_F(ConsoleConnection, ATagOnAnIdleConnectionFiresAtOnceBehindAnItemAfterIt) {
  TNetIOHandler* c = Open(true);
  // Each tag is kept with the bytes written when it fired, which shows its place in the stream.
  std::vector<std::pair<int, int64_t>> tags;
  c->OnUserTag = [&](TNetIOHandler* h, int32_t t) { tags.emplace_back(t, h->TotalWriteBytes()); };
  c->WriteUserTag(7);
  ASSERT_TRUE(WaitForEvents([&] { return tags.size() == 1; }));
  EXPECT_EQ(tags[0], std::make_pair(7, int64_t(0)));
  // The peer reads nothing yet: 8 MiB cannot all be sent, and the tag waits behind it.
  const std::string big = RandomBytes(8 << 20, 8);
  TSharedMemory* m = NewSharedMemory(big);
  c->WriteMem(m);
  m->Release();
  c->WriteUserTag(8);
  RunEventsFor(50);
  EXPECT_EQ(tags.size(), 1u);
  // Reading at the peer makes room for the rest of the block, and the tag can then fire.
  EXPECT_EQ(ReadExactly(peer, big.size()).size(), big.size());
  ASSERT_TRUE(WaitForEvents([&] { return tags.size() == 2; }));
  EXPECT_EQ(tags[1], std::make_pair(8, int64_t(big.size())));
}

TEST_F(ConsoleConnection, PeerCloseGivesOneCloseEventAfterTheEventInProgress) {
  TNetIOHandler* c = Open(false);  // events where the filter completes
  std::atomic<int> closes{0};
  std::atomic<bool> closeBeforeReturn{false}, lineDone{false};
  std::atomic<int> lines{0};
  c->OnClose = [&](TNetIOHandler*) {
    if (!lineDone.load()) closeBeforeReturn = true;
    closes++;
  };
  c->OnLine = [&](TNetIOHandler* h, const std::string& line) {
    lines++;
    // Line "a" issues no further read, which leaves "b" in the buffer until the test asks for it.
    if (line != "b") return;
    // On the main thread, inside ReadLine: the peer's close completes the next read meanwhile.
    h->ReadLine(512);
    // The limit keeps a failing test from spinning here forever.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (h->Active() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    EXPECT_FALSE(h->Active());
    // The connection is already inactive, but its close event has to wait until this handler
    // returns.
    EXPECT_EQ(closes.load(), 0);
    lineDone = true;
  };
  SendAll(peer, "a\r\nb\r\n");
  ::shutdown(peer, SHUT_WR);
  c->ReadLine(512);
  // All 6 bytes of "a\r\nb\r\n" must have been read first; otherwise the next ReadLine would not
  // find "b" and would complete on another thread.
  ASSERT_TRUE(WaitForEvents([&] { return lines.load() == 1 && c->TotalReadBytes() == 6; }));
  c->ReadLine(512);  // "b" is buffered: its event runs here
  ASSERT_TRUE(lineDone.load());
  ASSERT_TRUE(WaitForEvents([&] { return closes.load() == 1; }));
  // Gives a wrong second close event time to show up.
  RunEventsFor(50);
  EXPECT_EQ(closes.load(), 1);
  EXPECT_FALSE(closeBeforeReturn.load());
}

TEST_F(ConsoleConnection, SocketInputIsSeenBeforeAnyReadTakesIt) {
  // No read is issued: what the peer sends, and its end, wait in the socket only.
  TNetIOHandler* c = Open(true);
  EXPECT_FALSE(c->SocketHasInput());
  SendAll(peer, "x");
  ASSERT_TRUE(WaitForEvents([&] { return c->SocketHasInput(); }));
  // The check only looks: the byte stays in the socket and is not counted as read.
  EXPECT_EQ(c->TotalReadBytes(), 0);
  EXPECT_TRUE(c->Active());

  // A second pair, so that the peer's end is seen alone, without a byte waiting before it.
  auto [otherPeer, otherMine] = TcpPair();
  auto* d = new TNetIOHandler(rt->Engine(), otherMine, TNetSocketType::tcp);
  TRef<TNetIOHandler> other = TRef<TNetIOHandler>::Share(d);
  EXPECT_FALSE(d->SocketHasInput());
  ::close(otherPeer);
  ASSERT_TRUE(WaitForEvents([&] { return d->SocketHasInput(); }));
  EXPECT_TRUE(d->Active());  // nothing read the end yet
  // TearDown knows only conn, so this connection is closed and waited for here.
  d->Close();
  ASSERT_TRUE(WaitForEvents([&] { return d->Closed(); }));
  EXPECT_TRUE(d->SocketHasInput());
}

TEST_F(ConsoleConnection, ReadFiltersDeliverOnTheMainThread) {
  TNetIOHandler* c = Open(true);
  std::vector<std::string> lines;
  std::string buffered;
  char buf[16];
  // The test owns this reference until the last line; the stream event must bring back the same
  // object, not a copy.
  TSharedMemory* into = new TSharedMemory();
  int streams = 0;
  c->OnLine = [&](TNetIOHandler* h, const std::string& l) {
    EXPECT_TRUE(IsMainThread());
    lines.push_back(l);
    // Each event issues the next read, so the order is fixed: two lines, 5 bytes, then 4. The
    // second line is read with its ending kept, which gives "CD\r\n" where the first gave "AB".
    if (lines.size() == 1)
      h->ReadLine(512, true);
    else
      h->ReadBuffer(buf, 5);
  };
  c->OnBuffer = [&](TNetIOHandler* h, void* b, int32_t n) {
    buffered.assign(static_cast<char*>(b), static_cast<size_t>(n));
    h->ReadStream(into, 4);
  };
  c->OnStream = [&](TNetIOHandler*, TSharedMemory* s) {
    EXPECT_EQ(s, into);
    ++streams;
  };
  c->ReadLine(512);
  // The line ending is split over two sends, so the reader must not take the CR alone as the end
  // of the line.
  SendAll(peer, "AB\r");
  SendAll(peer, "\nCD\r\n12345wxyz");
  ASSERT_TRUE(WaitForEvents([&] { return streams == 1; }));
  EXPECT_EQ(lines, (std::vector<std::string>{"AB", "CD\r\n"}));
  EXPECT_EQ(buffered, "12345");
  EXPECT_EQ(into->ToString(), "wxyz");
  into->Release();
}

TEST_F(ConsoleConnection, ALineOverItsLimitClosesTheConnection) {
  TNetIOHandler* c = Open(true);
  int closes = 0;
  c->OnClose = [&](TNetIOHandler*) { ++closes; };
  c->ReadLine(8);
  // The 7 characters would fit in 8, but with CR and LF the line has 9 bytes, so the ending counts
  // towards the limit.
  SendAll(peer, "1234567\r\n");
  EXPECT_TRUE(PeerClosed(peer));
  ASSERT_TRUE(WaitForEvents([&] { return closes == 1; }));
}

TEST_F(ConsoleConnection, TheWatcherClosesAnIdleConnectionAfterItsTimeOut) {
  // Idle time is counted in whole milliseconds of the tick clock from the connection's opening,
  // so the close may come a fraction of a millisecond before 300 ms by the steady clock.
  TNetIOHandler* c = Open(true);
  int closes = 0;
  c->OnClose = [&](TNetIOHandler*) { ++closes; };
  c->TimeOut = 300;
  const auto start = std::chrono::steady_clock::now();
  c->ReadLine(512);
  ASSERT_TRUE(WaitForEvents([&] { return closes == 1; }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(299));
  EXPECT_TRUE(PeerClosed(peer));
  // The watcher must also let go of the closed connection, which may take until a later sweep.
  ASSERT_TRUE(WaitForEvents([&] { return rt->Engine().Watch().Count() == 0; }));
}

class ConsoleConnector : public ::testing::Test {
 protected:
  void TearDown() override {
    rt.reset();
    ExpectNothingLive();
  }
  /// Connects and returns the socket of the result (or -1); a domain connector answers with its own tag 0.
  int Connect(const std::string& host, int port, int ExpectedTag = 5) {
    TNetMessageBox box(rt->Engine().MessageEngine());
    // -2 means that no answer has come yet; -1 is already a result, a failed connect.
    int s = -2, tag = 0;
    box.OnMessage = [&](TNetMessageBox*, int n, TNetMessage* m) {
      EXPECT_EQ(n, NetMsg::TcpConnect);
      auto* r = static_cast<TNetTcpConnectMessage*>(m);
      // The socket is taken out before the message is disposed of, and from then on the caller has
      // to close it.
      s = r->TakeSocket();
      tag = r->Tag;
      TNetMessage::Dispose(m);
    };
    rt->Engine().Connector().TcpConnect(host, port, box.ID(), 5);
    EXPECT_TRUE(WaitForEvents([&] { return s != -2; }));
    EXPECT_EQ(tag, ExpectedTag);
    return s;
  }
  std::unique_ptr<TConsoleNetRuntime> rt = std::make_unique<TConsoleNetRuntime>(TestSettings(), true);
};

TEST_F(ConsoleConnector, ConnectsFailsAndRefusesCrossDomainHosts) {
  const int l = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(l, 8), 0);
  ::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
  // The bind left the port at 0, so the system chose one and getsockname filled it in.
  const int port = ntohs(a.sin_port);

  for (const char* host : {"127.0.0.1", "localhost", "."}) {
    const int s = Connect(host, port);
    ASSERT_GE(s, 0) << host;
    ::close(s);
  }
  EXPECT_EQ(rt->Engine().Connector().ConnectCount(), 3u);
  // Nobody listens on a freshly drawn port, so the connect is refused.
  EXPECT_EQ(Connect("127.0.0.1", FreeTcpPort()), -1);
  // Without a session nobody answers the domain connector: -1 once its 10 s wait is over.
  EXPECT_EQ(Connect("service@7", port, 0), -1);

  // A result for a box that went away closes its socket.
  {
    TNetMessageBox box(rt->Engine().MessageEngine());
    rt->Engine().Connector().TcpConnect("127.0.0.1", port, box.ID(), 0);
    box.Rest();
  }
  // The count goes from 3 to 4, so the two failed connects were not counted. No live message means
  // that the undelivered result has been disposed of.
  ASSERT_TRUE(WaitForEvents([&] { return rt->Engine().Connector().ConnectCount() == 4 && TNetMessage::LiveCount() == 0; }));
  // The three connections the test closed, then the discarded one: all closed.
  for (int i = 0; i < 4; ++i) {
    // The listener's queue of 8 held all four connections until now, so each can still be accepted
    // and checked for its end.
    const int accepted = ::accept(l, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    EXPECT_TRUE(PeerClosed(accepted)) << i;
    ::close(accepted);
  }
  ::close(l);
}

}  // namespace
