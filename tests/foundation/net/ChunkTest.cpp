// Receive chunks, their pool and filters; the send queue and its items.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "FreePort.h"
#include "Sockets.h"
#include "TempDir.h"
#include "TestEnvironment.h"
#include "WaitFor.h"
#include "net/Chunk.h"
#include "net/ChunkPool.h"
#include "net/ChunkedBuffer.h"
#include "net/NetBufferItems.h"
#include "net/NetBuffersEx.h"
#include "net/NetRuntime.h"
#include "net/SvrCompletionPortEngine.h"
#include "sys/RefCounted.h"
#include "sys/SharedMemory.h"

// Feeds byte strings through a chunked receive buffer without a socket, then checks the chunk
// pool, the send queue and the queue's items on their own. In the fixture, bytes are copied to
// wherever the buffer offers room and then announced through Input, which also moves on a filter
// left pending by GetLine, GetStream or GetBuffer. A filter that can finish calls its callback and
// gives ncgsAvailable; otherwise it stays active, gives ncgsPending, and a later receive completes
// it. Only one filter may be active at a time.
static auto* const kEnv = InstallTestEnvironment({.Runtime = false});

namespace {

struct ChunkFixture : ::testing::Test {
  TChunkPool pool;
  // Declared after the pool, so it is destroyed first, while the pool it was given still exists.
  TChunkedBuffer buf{&pool};
  std::vector<std::string> lines;

  // One receive of s into the buffer, as the connection does it.
  TNetChunkGetState Receive(const std::string& s) {
    // An active buffer filter takes the bytes straight into the caller's memory, so no chunk is
    // involved. In both branches the copy comes before Input, because Input may complete the
    // filter and run its callback on those bytes.
    if (buf.IsBufferFilter()) {
      EXPECT_LE(s.size(), buf.BufferFilter_BufferSize());
      std::memcpy(buf.BufferFilter_Buffer(), s.data(), s.size());
      return buf.Input(static_cast<uint32_t>(s.size()));
    }
    TChunck* c = buf.GetChunk();
    EXPECT_LE(s.size(), c->BufSize());
    std::memcpy(c->Buf(), s.data(), s.size());
    return buf.Input(static_cast<uint32_t>(s.size()));
  }
  TNetChunkGetState Line(int32_t max = 512, bool eof = false) {
    return buf.GetLine([this](const std::string& l) { lines.push_back(l); }, max, eof);
  }
};

}  // namespace

TEST_F(ChunkFixture, LineEndSplitAcrossChunks) {
  // 4091 bytes of a first line and its CR LF, then A B CR fill the chunk to the end.
  ASSERT_EQ(Receive(std::string(4091, 'z') + "\r\nAB\r"), TNetChunkGetState::ncgsAvailable);
  // The first line is 4093 bytes with its CR LF, beyond the default limit of 512, so it needs a
  // larger one.
  ASSERT_EQ(Line(8192), TNetChunkGetState::ncgsAvailable);
  // A CR as the last byte held may or may not begin a line end, so the filter has to wait for the
  // next byte.
  ASSERT_EQ(Line(), TNetChunkGetState::ncgsPending);
  EXPECT_EQ(buf.GetChunk()->BufSize(), 4096u);  // the full chunk gets a successor
  EXPECT_EQ(buf.ChunkCount(), 2u);
  // The LF completes the line begun in the first chunk; Input returns the state of that pending
  // filter, and only CD stays unread.
  EXPECT_EQ(Receive("\nCD"), TNetChunkGetState::ncgsAvailable);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(4091, 'z'));
  EXPECT_EQ(lines[1], "AB");
  EXPECT_EQ(buf.Size(), 2);
  EXPECT_EQ(buf.ChunkCount(), 1u);  // the emptied first chunk went back
  EXPECT_EQ(pool.FreeCount(), 1u);
}

TEST_F(ChunkFixture, LineLengthLimitCountsCrLf) {
  struct Case {
    std::string input;
    TNetChunkGetState want;
    const char* line;
  };
  const Case cases[] = {
      {std::string(510, 'a') + "\r\n", TNetChunkGetState::ncgsAvailable, nullptr},  // 512 with CR LF
      {std::string(511, 'a') + "\r\n", TNetChunkGetState::ncgsFailed, nullptr},     // 513
      {std::string(513, 'a'), TNetChunkGetState::ncgsFailed, nullptr},              // no end, 513th byte
      {std::string(512, 'a'), TNetChunkGetState::ncgsPending, nullptr},             // no end yet
      {"a\nb\r\n", TNetChunkGetState::ncgsAvailable, "a\nb"},                       // lone LF is data
      {"\r\r\n", TNetChunkGetState::ncgsAvailable, "\r"},
  };
  for (const auto& c : cases) {
    // Each case needs its own buffer: the 512 bytes without an end leave a filter active, and
    // another GetLine on the same buffer would throw.
    TChunkedBuffer b(&pool);
    std::vector<std::string> got;
    TChunck* ch = b.GetChunk();
    std::memcpy(ch->Buf(), c.input.data(), c.input.size());
    b.Input(static_cast<uint32_t>(c.input.size()));
    auto st = b.GetLine([&](const std::string& l) { got.push_back(l); }, 512, false);
    EXPECT_EQ(st, c.want) << c.input.size();
    // A null line means that only the returned state is checked.
    if (c.line) {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0], c.line);
    }
  }
}

TEST_F(ChunkFixture, EverySplitPointGivesTheSameLines) {
  const std::string wire = "first\r\nsecond line\r\n\r\nlast\r\n";
  // The wire is 28 bytes long, so this makes 29 cuts; the first and the last leave one of the two
  // parts empty.
  for (size_t cut = 0; cut <= wire.size(); ++cut) {
    TChunkedBuffer b(&pool);
    std::vector<std::string> got;
    std::function<void(const std::string&)> onLine;
    TNetChunkGetState st{};
    onLine = [&](const std::string& l) { got.push_back(l); };
    auto feed = [&](const std::string& part) {
      if (part.empty()) return;
      TChunck* ch = b.GetChunk();
      std::memcpy(ch->Buf(), part.data(), part.size());
      // Input finishes the line filter left over from the previous part, if there is one. Cut 6
      // splits the first CR LF, so the second part begins with the LF that ends "first".
      st = b.Input(static_cast<uint32_t>(part.size()));
      // Read on as the connection does: a new filter after each line.
      while (st == TNetChunkGetState::ncgsAvailable && b.CurrentFilter() == TBufferFilter::cfNone && b.Size() > 0)
        st = b.GetLine(onLine, 512, false);
    };
    // The first filter is set before there is any data, so the first line is always completed from
    // within Input.
    st = b.GetLine(onLine, 512, false);
    feed(wire.substr(0, cut));
    feed(wire.substr(cut));
    EXPECT_EQ(got, (std::vector<std::string>{"first", "second line", "", "last"})) << "cut " << cut;
  }
}

TEST_F(ChunkFixture, StreamFilterCountAndAny) {
  Receive(std::string(150, 's'));
  TSharedMemory* m = new TSharedMemory();
  int64_t got = -1;
  EXPECT_EQ(buf.GetStream([&](TSharedMemory* s) { got = s->Size(); }, m, 0, 100), TNetChunkGetState::ncgsAvailable);
  EXPECT_EQ(got, 100);
  // The count is 0 here, so the filter takes what is there, up to 100 bytes. The first call took
  // 100 of the 150 bytes and this one takes the other 50, appended to the same memory, hence a
  // size of 150.
  EXPECT_EQ(buf.GetStream([&](TSharedMemory* s) { got = s->Size(); }, m, 0, 100), TNetChunkGetState::ncgsAvailable);
  EXPECT_EQ(got, 150);
  // Exactly count bytes over several receives.
  got = -1;
  EXPECT_EQ(buf.GetStream([&](TSharedMemory* s) { got = s->Size(); }, m, 5000, 0), TNetChunkGetState::ncgsPending);
  EXPECT_EQ(Receive(std::string(4000, 't')), TNetChunkGetState::ncgsPending);
  EXPECT_EQ(Receive(std::string(1000, 't') + "rest"), TNetChunkGetState::ncgsAvailable);
  // The 150 bytes already in the memory plus exactly 5000 new ones; "rest" lies beyond the count
  // and stays in the buffer.
  EXPECT_EQ(got, 5150);
  EXPECT_EQ(buf.Size(), 4);
  m->Release();
}

TEST_F(ChunkFixture, BufferFilterReceivesStraightIntoMemory) {
  Receive("abc");
  char out[10] = {};
  int32_t got = -1;
  auto onBuf = [&](void*, int32_t n) { got = n; };
  EXPECT_EQ(buf.GetBuffer(onBuf, out, 10, 0), TNetChunkGetState::ncgsPending);
  EXPECT_TRUE(buf.IsBufferFilter());
  // The three bytes received earlier were copied to out first, so room for 7 of the 10 is left.
  EXPECT_EQ(buf.BufferFilter_BufferSize(), 7u);
  EXPECT_EQ(Receive("defg"), TNetChunkGetState::ncgsPending);
  EXPECT_EQ(Receive("hij"), TNetChunkGetState::ncgsAvailable);
  EXPECT_EQ(got, 10);
  EXPECT_EQ(std::string(out, 10), "abcdefghij");
  // Any-count form completes with what is there; a 0-byte read completes at once.
  Receive("xy");
  EXPECT_EQ(buf.GetBuffer(onBuf, out, 0, 10), TNetChunkGetState::ncgsAvailable);
  EXPECT_EQ(got, 2);
  // The callback runs even for an empty read: got goes from 2 to 0.
  EXPECT_EQ(buf.GetBuffer(onBuf, out, 0, 0), TNetChunkGetState::ncgsAvailable);
  EXPECT_EQ(got, 0);
}

TEST_F(ChunkFixture, SecondFilterWhileActiveRaises) {
  // No data has come, so this filter stays active and the next call meets it.
  EXPECT_EQ(Line(), TNetChunkGetState::ncgsPending);
  EXPECT_THROW(Line(), std::runtime_error);
}

TEST(ChunkPool, CapsPooledChunksAndDestroysTheRest) {
  TChunkPool pool(4);
  std::vector<TChunck*> used;
  for (int i = 0; i < 6; ++i) used.push_back(pool.GetChunk(nullptr));
  // Six chunks are out, but the count covers only the pooled ones, which stop at the cap of 4.
  EXPECT_EQ(pool.ChunkCount(), 4u);
  EXPECT_TRUE(used[3]->Pooled());
  EXPECT_FALSE(used[4]->Pooled());
  for (TChunck* c : used) c->Free();  // the unpooled two are destroyed (ASan sees a leak otherwise)
  EXPECT_EQ(pool.FreeCount(), 4u);
  TChunck* again = pool.GetChunk(nullptr);
  // A reused chunk comes back empty and with its full capacity, whatever its last user did with
  // it.
  EXPECT_EQ(again->DataSize(), 0u);
  EXPECT_EQ(again->BufSize(), 4096u);
  EXPECT_THROW(again->Add(4097), std::runtime_error);
  again->Add(10);
  // Taking out more than the 10 bytes added throws instead of wrapping the size.
  EXPECT_THROW(again->Extract(11), std::runtime_error);
  again->Free();
}

TEST(NetBuffersEx, ClearingStopsAtUserTags) {
  TNetBuffersEx q;
  auto mem = [](const char* s) {
    TSharedMemory* m = NewSharedMemory(s);
    auto* item = new TNetBufferShareMem(m, 0);
    // Drops the test's own reference; the item goes on using the memory.
    m->Release();
    return item;
  };
  auto* a = mem("aa");
  auto* tag = new TNetBufferUserTag(7);
  auto* b = mem("bb");
  auto* c = mem("cc");
  auto* d = mem("dd");
  // The casts give the braced list one element type; pointers to different classes would not
  // compile here.
  for (auto* i : {static_cast<TNetBufferBase*>(a), static_cast<TNetBufferBase*>(tag), static_cast<TNetBufferBase*>(b),
                  static_cast<TNetBufferBase*>(c), static_cast<TNetBufferBase*>(d)})
    q.AddBuffer(i);
  // Four items of 2 bytes each; the tag counts as 0.
  EXPECT_EQ(q.GetTotalDataSize(), 8);
  a->Extract(2);
  c->Extract(2);
  TNetBufferList freed;
  // The emptied a lies in front of b, outside the given bounds, so it is left for the next call.
  q.SafeClearEmptyBuffer(b, d, &freed);  // c goes, b and d stay
  ASSERT_EQ(freed.size(), 1u);
  EXPECT_EQ(freed[0], c);
  q.ClearEmptyBuffer(&freed);  // a goes, the tag stops it
  EXPECT_EQ(q.GetFirst(), tag);
  EXPECT_EQ(q.BufferCount(), 3);
  // Clearing only takes items out of the queue, and the caller deletes them: here c and then a.
  for (auto* f : freed) delete f;
}

TEST(NetBufferItems, RangesAreClampedToTheirSource) {
  TSharedMemory* m = NewSharedMemory("0123456789");
  // A count of 0 means the whole source, and 99 is cut down to the 10 bytes there are.
  TNetBufferShareMem whole(m, 0), part(m, 4), over(m, 99);
  EXPECT_EQ(whole.Size(), 10);
  EXPECT_EQ(part.Size(), 4);
  EXPECT_EQ(over.Size(), 10);
  m->Release();

  TempDir dir;
  std::string path = dir.file("x");
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs("hello world", f);
  std::fclose(f);
  // From offset 6 of the 11 bytes 5 are left; a count of 100 gives no more, and an offset past the
  // end gives 0.
  EXPECT_EQ(TNetBufferFile(path, 6, 0).Size(), 5);
  EXPECT_EQ(TNetBufferFile(path, 6, 100).Size(), 5);
  EXPECT_EQ(TNetBufferFile(path, 50, 0).Size(), 0);
  EXPECT_THROW(TNetBufferFile(dir.file("missing"), 0, 0), std::runtime_error);

  std::string big(10000, 'q');
  // Marks the first byte of the second block, to show where the later read begins.
  big[4096] = 'B';
  TNetBufferStream s(std::make_unique<std::istringstream>(big), 0, 0);
  uint32_t n = 0;
  s.ReadBuffer(n);
  EXPECT_EQ(n, 4096u);
  s.Extract(1000);
  // A new block is read only once the current one is used up: 4096 - 1000 = 3096 bytes are still
  // to go.
  const uint8_t* p = s.ReadBuffer(n);  // the rest of the same block
  EXPECT_EQ(n, 3096u);
  s.Extract(n);
  p = s.ReadBuffer(n);
  EXPECT_EQ(p[0], 'B');
  // Size falls by what was extracted, 1000 + 3096, and not by the block just read.
  EXPECT_EQ(s.Size(), 10000 - 4096);
}
