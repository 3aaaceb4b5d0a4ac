// The console's packet connection: the lenient reader with its bounds, inflation of "ZIP"
// answers, and the writer.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <random>
#include <thread>

#include "ConsoleTestUtil.h"
#include "base/SuperObjectEx.h"
#include "console/net/ConsoleHeads.h"
#include "console/net/IMConnectionBase.h"
#include "console/net/Stream.h"
#include "packet/ZipContent.h"
#include "sys/RefCounted.h"
#include "sys/SharedMemory.h"

using namespace corlane;

namespace {

// Feeds raw bytes through a socket pair to a packet connection and checks what its reader
// delivers, then checks the bytes its writer sends. A packet is a command line with the content
// length, a line of JSON heads, and the content. Open builds a connection on one socket and keeps
// the other as the peer; Feed writes to the newest peer and pumps events until a packet or a close
// is recorded. Damaged heads or lengths can still yield a packet, whereas exceeding a bound closes
// the connection. The closing tests use the heads accessors and the packet object without any
// connection.
constexpr int64_t kBound = 1 << 20;  // the content bound of these tests

// The fixed seed gives the same text for the same size on every run, so sent and expected content
// can be generated separately.
std::string Noise(size_t n) {
  std::mt19937 rng(42);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>('a' + rng() % 7);  // compressible
  return s;
}

/// {"a":[[...1...]]}: the 1 sits at level depth + 1 (the heads object is level 1).
std::string Nested(int depth) {
  // Writes depth - 1 brackets on each side: Nested(3) is {"a":[[1]]}, where the object is level 1,
  // the arrays are 2 and 3, and the 1 is level 4.
  std::string s = "{\"a\":";
  for (int i = 1; i < depth; ++i) s += "[";
  s += "1";
  for (int i = 1; i < depth; ++i) s += "]";
  return s + "}";
}

class ConsolePacket : public ::testing::Test {
 protected:
  ConsolePacket() {
    TConsoleNetSettings s = TestSettings();
    // The bound has to be lowered before the runtime is built from these settings.
    s.MaxContentLength = kBound;
    rt = std::make_unique<TConsoleNetRuntime>(s, true);
  }
  void TearDown() override {
    // Connections are closed and awaited while the runtime still works, then their references and
    // the packets are dropped. Any reference kept past this point would make the final live check
    // fail.
    for (auto& c : conns) {
      c->Close();
      ASSERT_TRUE(WaitForEvents([&] { return c->Closed(); }));
    }
    conns.clear();
    for (int fd : peers) ::close(fd);
    packets.clear();
    rt.reset();
    ExpectNothingLive();
  }
  /// A packet connection reading from a fresh peer; returns the peer's socket.
  int Open(bool AutoRead = false) {
    auto [peer, mine] = TcpPair();
    peers.push_back(peer);
    auto* c = new TIMConnectionBase(rt->Engine(), mine, TNetSocketType::tcp);
    conns.push_back(TRef<TIMConnectionBase>::Share(c));
    c->AutoReadNextPacket = AutoRead;
    c->OnPacket = [this](TIMConnectionBase*, TIMPacket* p) { packets.push_back(TRef<TIMPacket>::Share(p)); };
    c->OnClose = [this](TNetIOHandler*) { ++closes; };
    // Reading starts only after the handlers are set, so no packet or close can pass unrecorded.
    // With AutoRead off this yields one packet, and the bytes after it stay unread.
    c->ReadPacket();
    return peer;
  }
  TIMConnectionBase& Conn() { return *conns.back(); }
  /// Sends bytes and waits for one packet or the close.
  void Feed(const std::string& bytes) {
    SendAll(peers.back(), bytes);
    ASSERT_TRUE(WaitForEvents([&] { return !packets.empty() || closes > 0; }));
  }

  std::unique_ptr<TConsoleNetRuntime> rt;
  std::vector<TRef<TIMConnectionBase>> conns;
  std::vector<int> peers;
  std::vector<TRef<TIMPacket>> packets;
  int closes = 0;
};

// When delivered is false the connection must close instead, and the remaining fields are not
// looked at. heads tells whether a parsed heads object is expected, which is separate from whether
// the packet arrives.
struct TReadCase {
  const char* name;
  std::string bytes;
  bool delivered;
  std::string cmd;
  bool heads;
  std::string content;
};

TEST_F(ConsolePacket, ReaderTable) {
  // 2 + 507 + 1 + 2 = 512 bytes, and the zeros still parse as length 7. The refused case has one
  // more zero, 513 bytes in all.
  const std::string line512 = "C " + std::string(507, '0') + "7\r\n";  // 512 bytes with CR LF
  // The opening takes 6 bytes, the closing quote and brace 2, and CR LF 2. Those 10 are
  // subtracted, so the line is exactly 2 MiB with its line end; the case just over it inserts one
  // more h.
  const std::string heads2m = "{\"x\":\"" + std::string(0x200000 - 10, 'h') + "\"}\r\n";
  // A length that is missing, negative or not a number counts as 0, so "left" never becomes
  // content. Heads that fail to parse or nest past level 64 leave the packet without a heads
  // object but still deliver it. A length over the bound closes the connection on the number
  // alone, as no content follows in that case.
  const std::vector<TReadCase> cases = {
      {"empty heads object", "HEAT 0\r\n{}\r\n", true, "HEAT", true, ""},
      {"length not a number", "Resp abc\r\n{}\r\nleft", true, "Resp", true, ""},
      {"negative length", "Resp -5\r\n{}\r\n", true, "Resp", true, ""},
      {"no space", "Resp\r\n{}\r\n", true, "Resp", true, ""},
      {"N answer", " 0\r\n{\"result\":\"ok\"}\r\n", true, "", true, ""},
      {"empty heads line", "R 0\r\n\r\n", true, "R", false, ""},
      {"invalid heads", "R 0\r\n{bad\r\n", true, "R", false, ""},
      {"a value at level 64", "R 0\r\n" + Nested(63) + "\r\n", true, "R", true, ""},
      {"a value at level 65", "R 0\r\n" + Nested(64) + "\r\n", true, "R", false, ""},
      {"content", "R 5\r\n{}\r\nhello", true, "R", true, "hello"},
      {"content at the bound", "R " + std::to_string(kBound) + "\r\n{}\r\n" + std::string(kBound, 'c'), true, "R", true,
       std::string(kBound, 'c')},
      {"command line of 512", line512 + "{}\r\n" + std::string(7, 'z'), true, "C", true, std::string(7, 'z')},
      {"command line of 513", "C " + std::string(507, '0') + "07\r\n{}\r\n", false, "", false, ""},
      {"heads line of 2 MiB", "H 0\r\n" + heads2m, true, "H", true, ""},
      {"heads line of 2 MiB + 1", "H 0\r\n{\"x\":\"h" + heads2m.substr(6), false, "", false, ""},
      {"content over the bound", "R " + std::to_string(kBound + 1) + "\r\n{}\r\n", false, "", false, ""},
      {"huge length", "R 99999999999999999999999\r\n{}\r\n", false, "", false, ""},
      {"corrupt zlib", "Z 6\r\n{\"Content-Encoding\":\"ZIP\"}\r\nnozlib", false, "", false, ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    packets.clear();
    // Feed returns as soon as closes is above 0, so a count left from a refused case would end the
    // next wait too early.
    closes = 0;
    Open();
    Feed(tc.bytes);
    if (!tc.delivered) {
      EXPECT_TRUE(PeerClosed(peers.back()));
      ASSERT_TRUE(WaitForEvents([&] { return closes == 1; }));
      EXPECT_TRUE(packets.empty());
      continue;
    }
    ASSERT_EQ(packets.size(), 1u);
    TIMPacket* p = packets[0].get();
    EXPECT_EQ(p->Cmd(), tc.cmd);
    EXPECT_EQ(p->HeadObj() != nullptr, tc.heads);
    EXPECT_EQ(p->Content()->ToString(), tc.content);
    // Gives the reader time to start a second packet from leftover bytes or to close, neither of
    // which may happen.
    RunEventsFor(20);
    EXPECT_EQ(packets.size(), 1u);  // reading stops after one packet
    EXPECT_EQ(closes, 0);
  }
}

TEST_F(ConsolePacket, ZipAnswersAreInflatedUnlessTheRequestSaidNot) {
  for (size_t size : {size_t(5000), size_t(20000)}) {
    packets.clear();
    Open();
    const std::string plain = Noise(size), zipped = ZipBytes(plain);
    Feed("R " + std::to_string(zipped.size()) + "\r\n{\"Content-Encoding\":\"ZIP\",\"n\":1}\r\n" + zipped);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0]->Content()->ToString(), plain);
    // The head must stop saying ZIP once the content is plain, or a later reader would try to
    // inflate it again. Other heads, such as n, pass through unchanged.
    EXPECT_EQ(packets[0]->Heads()["Content-Encoding"], "");
    EXPECT_EQ(packets[0]->Heads()["n"], 1);
  }
  packets.clear();
  Open();
  const std::string zipped = ZipBytes(Noise(3000));
  Feed("R " + std::to_string(zipped.size()) +
       "\r\n{\"Content-Encoding\":\"ZIP\",\"Request-Session\":{\"Auto-Decompress\":false}}\r\n" + zipped);
  ASSERT_EQ(packets.size(), 1u);
  // With Auto-Decompress false in the request session, the content stays compressed and the head
  // keeps saying ZIP, so the two still agree.
  EXPECT_EQ(packets[0]->Content()->ToString(), zipped);
  EXPECT_EQ(packets[0]->Heads()["Content-Encoding"], "ZIP");
}

TEST_F(ConsolePacket, AnAnswerInflatingPastTheBoundClosesTheConnection) {
  Open();
  // A run of one letter shrinks far below the bound, so the declared length is accepted. Only the
  // inflated size, 1048577 bytes, goes over it, which shows that inflation has a limit of its own.
  const std::string zipped = ZipBytes(std::string(kBound + 1, 'q'));
  Feed("R " + std::to_string(zipped.size()) + "\r\n{\"Content-Encoding\":\"ZIP\"}\r\n" + zipped);
  EXPECT_TRUE(packets.empty());
  EXPECT_TRUE(PeerClosed(peers.back()));
}

TEST_F(ConsolePacket, AutoReadReadsOnAtOnce) {
  Open(true);
  const std::string zipped = ZipBytes(Noise(4000));
  // Three packets go out in one write with nothing between them: the 1 before Z is the whole
  // content of A. Reading one byte too many or too few would spoil the next command line.
  SendAll(peers.back(), "A 1\r\n{}\r\n1Z " + std::to_string(zipped.size()) + "\r\n{\"Content-Encoding\":\"ZIP\"}\r\n" + zipped +
                            "B 0\r\n{}\r\n");
  ASSERT_TRUE(WaitForEvents([&] { return packets.size() == 3; }));
  // The next packet is read while the compressed one inflates: it may come first.
  std::vector<std::string> cmds;
  for (auto& p : packets) cmds.push_back(p->Cmd());
  EXPECT_EQ(cmds[0], "A");
  EXPECT_TRUE(cmds == (std::vector<std::string>{"A", "Z", "B"}) || cmds == (std::vector<std::string>{"A", "B", "Z"}));
}

TEST_F(ConsolePacket, MappedStreamsReceiveTheContentOfTheirPacket) {
  const int peer = Open(true);
  TSharedMemory* mem = new TSharedMemory();
  // The test's own reference, so that mem can still be compared and read after the connection and
  // packet are done with it. The Release at the end matches it.
  mem->AddRef();
  Conn().AddMapedPacketContent("{M}", mem);
  TempDir dir;
  auto file = std::make_unique<TFileStream>(dir.file("into"), TFileStream::TMode::Create);
  // The file already holds 3 bytes when it is mapped. Content is written after them, so the size
  // expected below is 3 + 200000 = 200003.
  file->Write("pre", 3);
  Conn().AddMapedPacketContent("{F}", std::move(file));
  const std::string big = Noise(200000);
  SendAll(peer, "A 4\r\n{\"Request-Session\":{\"PktCntStrmId\":\"{M}\"}}\r\nmmmmB " + std::to_string(big.size()) +
                    "\r\n{\"Request-Session\":{\"PktCntStrmId\":\"{F}\"}}\r\n" + big + "C 1\r\n{}\r\nc");
  ASSERT_TRUE(WaitForEvents([&] { return packets.size() == 3; }));
  // The very object that was registered, not a copy. A packet whose PktCntStrmId names a mapped
  // file instead has a ContentStream and a null Content.
  EXPECT_EQ(packets[0]->Content(), mem);
  EXPECT_EQ(mem->ToString(), "mmmm");
  ASSERT_NE(packets[1]->ContentStream(), nullptr);
  EXPECT_EQ(packets[1]->Content(), nullptr);
  EXPECT_EQ(packets[1]->ContentSize(), static_cast<int64_t>(3 + big.size()));
  // Names no mapped stream, so it gets ordinary content of its own and nothing from the earlier
  // mappings.
  EXPECT_EQ(packets[2]->Content()->ToString(), "c");
  mem->Release();
}

TEST_F(ConsolePacket, WriterSendsTheWireFormatAndTakesStreamContent) {
  const int peer = Open();
  TempDir dir;
  auto* p = new TIMPacket();
  p->SetCmd("EmployeeAdd");
  p->Heads()["realname"] = "赵";
  PutRequestSessionInt(p->Heads(), "CurrProcessState", 3);
  p->Content()->Write("abc");
  Conn().WritePacket(p);
  // The name goes out as an ASCII escape, and the heads keep the order in which they were set. The
  // length counts content bytes only, here the 3 of abc.
  const std::string first = "EmployeeAdd 3\r\n{\"realname\":\"\\u8d75\",\"Request-Session\":{\"CurrProcessState\":3}}\r\nabc";
  EXPECT_EQ(ReadExactly(peer, first.size()), first);
  EXPECT_EQ(GetRequestSessionInt(p->Heads(), "CurrProcessState"), 3);

  auto stream = std::make_unique<TFileStream>(dir.file("s"), TFileStream::TMode::Create);
  stream->Write("streamed", 8);
  p->SetContentStream(std::move(stream));
  Conn().WritePacket(p);
  // Writing uses up the stream but leaves the command and heads, so the same packet can be given
  // new content and sent again. The whole stream went out even though its position stood at the
  // end after the Write.
  EXPECT_FALSE(p->HasContent());
  const std::string second = "EmployeeAdd 8\r\n" + p->HeadsAsString() + "\r\nstreamed";
  EXPECT_EQ(ReadExactly(peer, second.size()), second);

  std::ofstream(dir.file("f"), std::ios::binary) << "0123456789";
  // Offset 2 and count 5 select 23456 from the ten digits. The failed call for the missing file
  // leaves this selection in place, as the next write shows.
  ASSERT_TRUE(p->SetWriteContentAsFile(dir.file("f"), 2, 5));
  EXPECT_FALSE(p->SetWriteContentAsFile(dir.file("missing"), 0, 0));
  Conn().WritePacket(p);
  const std::string third = "EmployeeAdd 5\r\n" + p->HeadsAsString() + "\r\n23456";
  EXPECT_EQ(ReadExactly(peer, third.size()), third);
  p->Release();
}

TEST(ConsoleHeads, AccessorsOfTheRequestSession) {
  TJson h = TJson::object();
  // Without a request session the accessors fall back to defaults: decompression on, and 0 for a
  // missing number. The Put below creates the session object when it is absent.
  EXPECT_TRUE(GetAutoDecompress(h));
  EXPECT_EQ(GetRequestSessionInt(h, "CurrProcessState"), 0);
  PutRequestSessionInt(h, "CurrProcessState", 2);
  EXPECT_EQ(GetRequestSessionInt(h, "CurrProcessState"), 2);
  h["Request-Session"]["Auto-Decompress"] = false;
  EXPECT_FALSE(GetAutoDecompress(h));
  h["Request-Session"]["PktCntStrmId"] = "{G}";
  EXPECT_EQ(GetPktCntStrmId(h), "{G}");
  EXPECT_EQ(HostPortLabel("10.0.0.1", 9212), "10.0.0.1:9212");
  SetContentEncodingZip(h);
  EXPECT_EQ(GetContentEncoding(h), "ZIP");
}

TEST(ConsolePacketObject, ToStringAndTransactionHeads) {
  auto* p = new TIMPacket();
  p->SetCmd("HEAT");
  EXPECT_EQ(p->PacketToString(), "HEAT 0\r\n{}\r\n");
  p->SetTransactionType(TNetTransactionType::taRequest);
  p->SetTransactionID("{T}");
  EXPECT_EQ(p->TransactionType(), TNetTransactionType::taRequest);
  EXPECT_EQ(p->TransactionID(), "{T}");
  EXPECT_EQ(p->PacketToSuperObject()["cmd"], "HEAT");
  p->Content()->Write(std::string(3000, 'a'));
  // With 3000 bytes of content the text form comes back empty, so the full packet is taken from
  // WriteToStream instead.
  EXPECT_EQ(p->PacketToString(), "");
  p->AutoCompress = true;
  TSharedMemory* wire = new TSharedMemory();
  p->WriteToStream(*wire);
  EXPECT_EQ(p->Heads()["Content-Encoding"], "ZIP");
  const std::string w = wire->ToString();
  // The inner find ends the command line and the outer one the heads line; adding 2 each time
  // steps over CR LF. For HEAT 0 with empty heads these are found at 6 and 10, so the body would
  // start at 12.
  const size_t body = w.find("\r\n", w.find("\r\n") + 2) + 2;
  std::string plain;
  EXPECT_TRUE(UnzipBytesBounded(w.substr(body), 1 << 20, plain));
  EXPECT_EQ(plain, std::string(3000, 'a'));
  wire->Release();
  p->Release();
  // Counts packets across the whole process, so it is read only after the Release and would also
  // show one leaked elsewhere.
  EXPECT_EQ(TIMPacket::LiveCount(), 0);
}

}  // namespace
