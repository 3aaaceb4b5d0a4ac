// TIMBinaryPacketIO over real loopback connections, trusted and untrusted.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PacketLinks.h"
#include "sys/SharedMemory.h"

using namespace packettest;

namespace {
// Builds a raw frame: the 12 header bytes, then body exactly as given. Nothing ties h and c to the
// size of body, so a case can announce lengths it never sends.
std::string Frame(int32_t cmd, int32_t h, int32_t c, const std::string& body) {
  uint8_t hdr[12];
  EncodeBinaryHeader({cmd, h, c}, hdr);
  return std::string(reinterpret_cast<char*>(hdr), 12) + body;
}
}  // namespace

TEST(TIMBinaryPacketIO, AcceptanceTable) {
  struct Case {
    const char* name;
    bool trusty;
    std::string bytes;
    size_t frames;
    bool closes;
  };
  // 8096 and 8097 sit on either side of the head limit for an untrusted peer. Several refused rows
  // must fail on the header alone: "trusted over the cap" announces 1 + (64 << 20) bytes of body
  // but sends one.
  const std::vector<Case> cases = {
      {"empty frame", false, Frame(3, 0, 0, ""), 1, false},
      {"untrusted head of 8096", false, Frame(4, 8096, 0, std::string(8096, 'h')), 1, false},
      {"untrusted head of 8097", false, Frame(4, 8097, 0, std::string(8097, 'h')), 0, true},
      {"untrusted content", false, Frame(4, 10, 1, std::string(11, 'h')), 0, true},
      {"trusted H 0 with C 5", true, Frame(4, 0, 5, "ccccc"), 0, true},
      {"untrusted H 0 with C 5", false, Frame(4, 0, 5, "ccccc"), 0, true},
      {"trusted negative head", true, Frame(4, -1, 0, ""), 0, true},
      {"trusted negative content", true, Frame(4, 1, -1, "h"), 0, true},
      {"trusted over the cap", true, Frame(4, 1, 64 << 20, "h"), 0, true},
      {"two frames", false, Frame(1, 2, 0, "ab") + Frame(2, 0, 0, ""), 2, false},
  };
  // Declared before the links, so it is destroyed after them and outlives their connections.
  TSvrCompletionPortEngine engine;
  std::vector<std::unique_ptr<TBinaryLink>> links;
  // Every connection is started before the first one is checked, so all the cases run side by side
  // on one engine.
  for (const auto& c : cases) {
    links.push_back(std::make_unique<TBinaryLink>(engine, c.trusty));
    links.back()->io->ReadPacket();
    links.back()->Send(c.bytes);
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    TBinaryLink& l = *links[i];
    // Waiting for the close first lets a refused connection settle before its frames are counted.
    if (cases[i].closes) {
      EXPECT_TRUE(PeerClosed(l.client));
    } else {
      EXPECT_TRUE(l.WaitCount(cases[i].frames));
      EXPECT_FALSE(l.Closed());
    }
    EXPECT_EQ(l.Count(), cases[i].frames);
  }
  // These checks rely on "empty frame" being the first row of the table.
  auto empty = links[0]->Packets().at(0);
  EXPECT_EQ(empty->Cmd(), 3);
  EXPECT_EQ(empty->Head()->Size(), 0);
  EXPECT_EQ(empty->Content()->Size(), 0);
  EXPECT_EQ(empty->IO(), links[0]->io);
}

TEST(TIMBinaryPacketIO, TrustedBigFrameBothWays) {
  TSvrCompletionPortEngine engine;
  TBinaryLink l(engine, true);
  l.io->ReadPacket();
  // Nothing has been sent yet, so the first read is still pending and a second one must raise.
  EXPECT_THROW(l.io->ReadPacket(), std::runtime_error);
  std::string head(100 * 1024, 'h'), content(1 << 20, 'c');
  // Every 13th byte takes the low byte of its index, so a lost or misplaced piece shows up in the
  // comparison.
  for (size_t i = 0; i < content.size(); i += 13) content[i] = static_cast<char>(i);
  // The closure owns the frame but refers to l, which is fine because join() ends the thread
  // within this statement.
  std::thread([&l, f = Frame(1031, static_cast<int32_t>(head.size()), static_cast<int32_t>(content.size()), head + content)] {
    l.Send(f);
  }).join();
  ASSERT_TRUE(l.WaitCount(1));
  auto p = l.Packets()[0];
  EXPECT_EQ(p->Cmd(), 1031);
  EXPECT_EQ(p->Head()->ToString(), head);
  EXPECT_EQ(p->Content()->ToString(), content);

  // Written back, the peer reads the same frame.
  ASSERT_TRUE(l.io->WritePacket(p.get()));
  std::string back = ReadExactly(l.client, 12 + head.size() + content.size());
  EXPECT_EQ(back, Frame(1031, static_cast<int32_t>(head.size()), static_cast<int32_t>(content.size()), head + content));
}

TEST(TIMBinaryPacketIO, TrustAppliesFromTheNextFrame) {
  TSvrCompletionPortEngine engine;
  TBinaryLink l(engine, false);
  // The link's own handler is copied before it is replaced, and the new handler calls the copy for
  // every frame.
  auto keep = l.io->OnIMBinaryPacket;
  l.io->OnIMBinaryPacket = [&, keep](TSvrNetIoHandler* s, TIMBinaryPacket* p) {
    if (p->Cmd() == 1) l.io->SetTrusty(true);  // the login frame
    keep(s, p);
  };
  l.io->ReadPacket();
  // In one write: the frame with content, which only a trusted peer may send, is read with
  // the login frame, before the login frame's handler made the peer trusted.
  l.Send(Frame(1, 4, 0, "auth") + Frame(2, 1, 3, "hccc"));
  // Either outcome ends the wait, so a refused second frame is reported at once instead of after
  // 120 seconds.
  ASSERT_TRUE(WaitFor([&] { return l.Count() == 2 || l.Closed(); }, 120000));
  EXPECT_FALSE(l.Closed());
  // Stops the test here if a frame is absent, since frames[1] is indexed below.
  ASSERT_EQ(l.Count(), 2u);
  const auto frames = l.Packets();
  EXPECT_EQ(frames[1]->Cmd(), 2);
  EXPECT_EQ(frames[1]->Head()->ToString(), "h");
  EXPECT_EQ(frames[1]->Content()->ToString(), "ccc");
  EXPECT_FALSE(l.Closed());
}

TEST(TIMBinaryPacketIO, LongChainOfBufferedFramesDoesNotRecurse) {
  TSvrCompletionPortEngine engine;
  TBinaryLink l(engine);
  constexpr size_t kCount = 100000;
  // 100000 frames of 12 bytes make 1.2 MB. If each buffered frame were handled inside the call for
  // the one before it, the stack would deepen with every frame.
  std::string many;
  for (size_t i = 0; i < kCount; ++i) many += Frame(3, 0, 0, "");
  l.Send(many);
  l.io->ReadPacket();
  EXPECT_TRUE(l.WaitCount(kCount));
  EXPECT_FALSE(l.Closed());
}
