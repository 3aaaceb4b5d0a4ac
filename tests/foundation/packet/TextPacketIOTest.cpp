// TIMServerPacketIO over real loopback connections: framing, limits, hooks, ZIP, long chains.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PacketLinks.h"
#include "packet/IMHeads.h"
#include "sys/SharedMemory.h"

using namespace packettest;

namespace {
// Drives the text connection through real sockets: a raw client writes bytes, engine workers parse
// them, and the link keeps the packets for the test thread to inspect. Because delivery happens on
// another thread, the tests wait for a packet count or for the client to see the end of the stream
// before they check anything. A read has to be asked for before a packet is delivered; the link
// asks for the next one from its handler unless Rearm is off. The tests cover limits, the two
// hooks, compressed content, pacing and long runs of packets.
std::string HeadsLineOf(size_t lineLen) {  // a heads line of lineLen bytes with its CR LF
  return "{\"a\":\"" + std::string(lineLen - 10, 'x') + "\"}\r\n";
}
// Gives the exact bytes a packet puts on the wire; the string is a copy, so the buffer is released
// before returning.
std::string WireOf(TIMPacket& p) {
  TSharedMemory* m = new TSharedMemory();
  p.WriteToStream(*m);
  std::string s = m->ToString();
  m->Release();
  return s;
}
}  // namespace

TEST(TIMServerPacketIO, FramingTable) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> cmds;  // delivered before the verdict
    bool closes;
  };
  // 4294967296 is 2^32, which would turn into 0 if it were cut to 32 bits. The row with 509
  // letters adds a space, a digit and CR LF for 513. In the last row the good packet is still
  // delivered before the bad one closes the connection.
  const std::vector<Case> cases = {
      {"heat", "HEAT 0\r\n{}\r\n", {"HEAT"}, false},
      {"content and a second packet", "MSG 3\r\n{}\r\nabcHEAT 0\r\n{}\r\n", {"MSG", "HEAT"}, false},
      {"no space", "HEAT\r\n", {}, true},
      {"negative length", "HEAT -5\r\n{}\r\n", {}, true},
      {"eleven digits", "HEAT 00000000000\r\n{}\r\n", {}, true},
      {"above int32", "HEAT 4294967296\r\n{}\r\n", {}, true},
      {"command line of 513", std::string(509, 'C') + " 0\r\n{}\r\n", {}, true},
      {"empty heads", "HEAT 0\r\n\r\n", {}, true},
      {"heads not an object", "HEAT 0\r\n[]\r\n", {}, true},
      {"heads 65 deep", "HEAT 0\r\n" + std::string(65, '[') + std::string(65, ']') + "\r\n", {}, true},
      {"heads of 524288", "H 0\r\n" + HeadsLineOf(524288), {"H"}, false},
      {"heads of 524289", "H 0\r\n" + HeadsLineOf(524289), {}, true},
      {"content of 524288", "C 524288\r\n{}\r\n" + std::string(524288, 'c'), {"C"}, false},
      {"content of 524289, no byte sent", "C 524289\r\n{}\r\n", {}, true},
      {"good then bad", "HEAT 0\r\n{}\r\nBAD\r\n", {"HEAT"}, true},
  };
  // Declared before the links so that it is destroyed after them; a link's destructor waits for
  // its connection to be freed.
  TSvrCompletionPortEngine engine;
  std::vector<std::unique_ptr<TTextLink>> links;
  std::vector<std::thread> senders;
  for (const auto& c : cases) {
    links.push_back(std::make_unique<TTextLink>(engine));
    links.back()->io->ReadPacketCmdAndHeads();
    // The client socket blocks, so a large frame could hold up the loop; a thread per row lets all
    // rows run at once. The descriptor and bytes are captured by value, since the thread outlives
    // this pass of the loop.
    senders.emplace_back([fd = links.back()->client, b = c.bytes] { SendAll(fd, b); });
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    TTextLink& l = *links[i];
    if (cases[i].closes) {
      EXPECT_TRUE(PeerClosed(l.client));
      // The client can see the end of the stream before OnClose has run on the worker, hence the
      // wait.
      EXPECT_TRUE(WaitFor([&] { return l.Closed(); }));
    } else {
      EXPECT_TRUE(l.WaitCount(cases[i].cmds.size()));
    }
    std::vector<std::string> cmds;
    for (auto& p : l.Packets()) cmds.push_back(p->Cmd());
    EXPECT_EQ(cmds, cases[i].cmds);
    if (!cases[i].closes) {
      EXPECT_FALSE(l.Closed());
    }
  }
  // A std::thread destroyed while still joinable ends the program.
  for (auto& t : senders) t.join();
  auto heat = links[0]->Packets().at(0);
  EXPECT_EQ(heat->HeadsAsString(), "{}");
  EXPECT_EQ(heat->GetContentSize(), 0);
  EXPECT_EQ(heat->IOTag(), links[0]->io->Guid());
  // Index 12 is the row "content of 524288"; a row inserted above it shifts this index.
  EXPECT_EQ(links[12]->Packets().at(0)->GetContentSize(), 524288);
}

TEST(TIMServerPacketIO, ZipRoundTripAndNonAsciiHeads) {
  TSvrCompletionPortEngine engine;
  TTextLink l(engine);
  l.io->ReadPacketCmdAndHeads();
  auto out = TRef<TIMPacket>::Adopt(new TIMPacket(true));
  out->SetCmd("SendMsg");
  const std::string name = "\xE7\x8E\x8B\xE4\xBA\x94 \xC3\xBC";
  out->Heads()["Name"] = name;
  PutRequestSessionValue(out->Heads(), "CurrProcessState", "3");
  std::string body(200000, 'b');
  // Changing every seventh byte keeps the body compressible without making it uniform, so
  // misplaced bytes would show in the comparison.
  for (size_t i = 0; i < body.size(); i += 7) body[i] = static_cast<char>('a' + i % 26);
  out->Content()->Write(body);
  out->CompressContent(1024);
  std::string wire = WireOf(*out);
  // The inner find ends the command line and the outer one, started 2 bytes later, ends the heads.
  // Only these must be ASCII; the compressed content after them may hold any byte.
  for (unsigned char ch : wire.substr(0, wire.find("\r\n", wire.find("\r\n") + 2))) EXPECT_LT(ch, 0x80);
  l.Send(wire);
  ASSERT_TRUE(l.WaitCount(1));
  auto in = l.Packets()[0];
  EXPECT_EQ(in->Content()->ToString(), body);
  EXPECT_EQ(in->Heads()["Content-Encoding"], "");
  EXPECT_EQ(JsonText(in->Heads(), "Name"), name);

  // The answer carries the request's session; what the connection writes is read back the same.
  auto ans = TRef<TIMPacket>::Adopt(new TIMPacket(true));
  ans->SetCmd("SendMsgResult");
  CopyRequestSession(in->Heads(), ans->Heads());
  ans->Content()->Write("ok");
  ASSERT_TRUE(l.io->WritePacket(ans.get()));
  // The length is 2 for "ok", and the session is the only head, since this answer was never
  // compressed.
  std::string expect = "SendMsgResult 2\r\n{\"Request-Session\":{\"CurrProcessState\":\"3\"}}\r\nok";
  EXPECT_EQ(ReadExactly(l.client, expect.size()), expect);
}

TEST(TIMServerPacketIO, ZipBombAndBrokenZipClose) {
  TSvrCompletionPortEngine engine;
  TTextLink bomb(engine), broken(engine);
  bomb.io->ReadPacketCmdAndHeads();
  broken.io->ReadPacketCmdAndHeads();
  auto p = TRef<TIMPacket>::Adopt(new TIMPacket(true));
  p->SetCmd("Z");
  p->Content()->Write(std::string(8 << 20, '\0'));  // 8 MiB inflates past the 512 KiB limit
  p->CompressContent(1);
  // The compressed length itself is within the content limit, so the frame passes the check on the
  // command line and the close must come from inflating it.
  ASSERT_LT(p->GetContentSize(), 524288);
  bomb.Send(WireOf(*p));
  broken.Send("Z 4\r\n{\"Content-Encoding\":\"ZIP\"}\r\nnope");
  EXPECT_TRUE(PeerClosed(bomb.client));
  EXPECT_TRUE(PeerClosed(broken.client));
  // Neither content may reach OnIMPacket, not even in part.
  EXPECT_EQ(bomb.Count() + broken.Count(), 0u);
}

TEST(TIMServerPacketIO, HeadsHookDecidesButTheContentLimitHolds) {
  TSvrCompletionPortEngine engine;
  TTextLink later(engine), big(engine), refused(engine);
  // Atomic because the hook stores it on an engine worker while the test thread polls it.
  std::atomic<TIMPacket*> waiting{nullptr};
  // Returning without calling ReadPacketContent leaves the connection waiting at the heads.
  later.io->OnIMPacketOnHeadsCheck = [&](TIMPacket* p) { waiting = p; };  // answers from another thread
  big.io->OnIMPacketOnHeadsCheck = [&](TIMPacket*) { big.io->ReadPacketContent(); };
  refused.io->OnIMPacketCommandCheck = [](const std::string& cmd, int32_t, int32_t&, bool& pass) { pass = cmd == "Login"; };
  for (TTextLink* l : {&later, &big, &refused}) l->io->ReadPacketCmdAndHeads();

  later.Send("Upload 4\r\n{\"Ticket\":\"t\"}\r\ndata");
  ASSERT_TRUE(WaitFor([&] { return waiting.load() != nullptr; }));
  EXPECT_EQ(later.io->ReadState(), TIMServerPacketReadState::rsHeadsValiding);
  EXPECT_EQ(JsonText(waiting.load()->Heads(), "Ticket"), "t");
  EXPECT_EQ(later.Count(), 0u);
  later.io->ReadPacketContent();
  // The first call has already moved the connection on from the heads, so a second one has nothing
  // to release and throws.
  EXPECT_THROW(later.io->ReadPacketContent(), std::runtime_error);
  ASSERT_TRUE(later.WaitCount(1));
  EXPECT_EQ(later.Packets()[0]->Content()->ToString(), "data");

  big.Send("Upload 524289\r\n{}\r\n");
  // The hook asked for the content, yet 524289 is one byte over the limit and the connection
  // closes without any content sent.
  EXPECT_TRUE(PeerClosed(big.client));

  refused.Send("Other 0\r\n{}\r\n");
  EXPECT_TRUE(PeerClosed(refused.client));
}

TEST(TIMServerPacketIO, RaisedLimitAndStartingTwiceRaises) {
  TSvrCompletionPortEngine engine;
  TTextLink l(engine);
  l.io->SetDefaultMaxContentLength(4 << 20);
  l.io->ReadPacketCmdAndHeads();
  // The first read is still outstanding. The packet below must arrive all the same, so the throw
  // may not disturb that read.
  EXPECT_THROW(l.io->ReadPacketCmdAndHeads(), std::runtime_error);
  l.Send("F 1000000\r\n{}\r\n" + std::string(1000000, 'f'));
  ASSERT_TRUE(l.WaitCount(1));
  EXPECT_EQ(l.Packets()[0]->GetContentSize(), 1000000);
}

TEST(TIMServerPacketIO, HeadsLimitRaisedAfterTheReadBeganAppliesToThatPacket) {
  // As after a login: OnIMPacket asks for the next packet at once, the answer raises the
  // limit later (here: an event posted after that read began, on the same worker).
  TSvrCompletionPortEngine engine;
  TTextLink l(engine);
  l.io->ReadPacketCmdAndHeads();
  l.Send("LOGIN 0\r\n{}\r\n");
  ASSERT_TRUE(l.WaitCount(1));
  std::promise<void> raised;
  engine.Post([&] {
    l.io->SetDefaultMaxHeadLength(4 << 20);
    raised.set_value();
  });
  // The long heads may be sent only once the limit is raised; otherwise the old limit could refuse
  // them.
  raised.get_future().wait();
  // 600008 bytes with the JSON around the value: above the 524288 that applied when the read
  // began, below the new 4194304.
  const std::string heads = "{\"a\":\"" + std::string(600000, 'h') + "\"}";
  l.Send("UNKNOWN 0\r\n" + heads + "\r\n");
  ASSERT_TRUE(l.WaitCount(2));
  EXPECT_EQ(l.Packets()[1]->Cmd(), "UNKNOWN");
  EXPECT_FALSE(l.Closed());
}

TEST(TIMServerPacketIO, LongChainOfBufferedPacketsDoesNotRecurse) {
  TSvrCompletionPortEngine engine;
  TTextLink l(engine);
  constexpr size_t kCount = 100000;
  std::string many;
  for (size_t i = 0; i < kCount; ++i) many += "HEAT 0\r\n{}\r\n";
  l.Send(many);  // all buffered before the first read
  // Each packet's handler asks for the next read while it is still running. If that delivered the
  // next packet from inside the call, 100000 buffered packets would nest as many handler calls on
  // the stack.
  l.io->ReadPacketCmdAndHeads();
  EXPECT_TRUE(l.WaitCount(kCount));
  EXPECT_FALSE(l.Closed());
}

TEST(TIMServerPacketIO, OwnerPacesTheReads) {
  TSvrCompletionPortEngine engine;
  TTextLink l(engine);
  // Set before the first read, so that the handler for A does not ask for B by itself.
  l.Rearm = false;
  l.Send("A 0\r\n{}\r\nB 0\r\n{}\r\n");
  l.io->ReadPacketCmdAndHeads();
  ASSERT_TRUE(l.WaitCount(1));
  // Gives a wrong early delivery of B time to show; the count alone right after A would prove
  // little.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(l.Count(), 1u);  // B waits for the owner
  // No more bytes are sent: B has to come from what the client wrote in the first send.
  l.io->ReadPacketCmdAndHeads();
  ASSERT_TRUE(l.WaitCount(2));
  EXPECT_EQ(l.Packets()[1]->Cmd(), "B");
}
