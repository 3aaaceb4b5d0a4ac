// Text packets held whole: heads, Request-Session, StreamToPacket, TStreamReader.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "packet/IMHeads.h"
#include "packet/IMPacket.h"
#include "packet/PacketText.h"
#include "packet/StreamReader.h"
#include "sys/RefCounted.h"
#include "sys/SharedMemory.h"

namespace {
// Checks text packets that are held complete in memory, with no connection involved. Packets are
// built with NewPacket, turned into bytes by WireOf and parsed back by StringToPacket, so writing
// and reading are tested against each other. Around that round trip the tests cover the session
// and transaction heads, the strict length check on a whole packet, reference counts of packet and
// content, and the line reader on a shared buffer.
TRef<TIMPacket> NewPacket(const std::string& cmd) {
  auto p = TRef<TIMPacket>::Adopt(new TIMPacket(true));
  p->SetCmd(cmd);
  return p;
}

std::string WireOf(TIMPacket& p) {
  TSharedMemory* m = new TSharedMemory();
  p.WriteToStream(*m);
  std::string s = m->ToString();
  m->Release();
  return s;
}
}  // namespace

TEST(TextPacket, NonAsciiHeadsAreWrittenAsEscapesAndReadBack) {
  auto p = NewPacket("MSG");
  // Mixes characters of two, three and four UTF-8 bytes with a tab and quotes, which JSON must
  // escape as well.
  const std::string text = "\xE5\xBC\xA0\xE4\xB8\x89 caf\xC3\xA9 \xF0\x9F\x98\x80 \t\"q\"";
  p->Heads()["Name"] = text;
  std::string line = p->HeadsAsString();
  for (unsigned char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << int(c);
  // The first three bytes, E5 BC A0, decode to U+5F20, written with lower-case hex digits.
  EXPECT_NE(line.find("\\u5f20"), std::string::npos);
  // StringToPacket returns a raw pointer that carries a reference, or null on failure; Adopt takes
  // it over without adding another.
  TRef<TIMPacket> back = TRef<TIMPacket>::Adopt(StringToPacket(WireOf(*p)));
  ASSERT_TRUE(back);
  EXPECT_EQ(JsonText(back->Heads(), "Name"), text);

  // Bad UTF-8 in a head never throws while writing.
  p->Heads()["Bad"] = std::string("\xFF\xFE", 2);
  EXPECT_NO_THROW(p->HeadsAsString());
}

TEST(TextPacket, RequestSessionIsCopiedMemberForMember) {
  auto req = NewPacket("GetUser");
  PutRequestSessionValue(req->Heads(), "CurrProcessState", "7");
  PutRequestSessionValue(req->Heads(), "Page", "{A}");
  // Written straight into the tree to show that the copy also carries members that are not
  // strings.
  req->Heads()["Request-Session"]["Nested"] = TJson{{"k", 1}};
  EXPECT_EQ(GetRequestSessionValue(req->Heads(), "CurrProcessState"), "7");

  auto ans = NewPacket("GetUserResult");
  CopyRequestSession(req->Heads(), ans->Heads());
  EXPECT_EQ(ans->Heads()["Request-Session"], req->Heads()["Request-Session"]);
  TRef<TIMPacket> wire = TRef<TIMPacket>::Adopt(StringToPacket(WireOf(*ans)));
  ASSERT_TRUE(wire);
  EXPECT_EQ(wire->Heads()["Request-Session"].dump(), req->Heads()["Request-Session"].dump());

  auto bare = NewPacket("X");
  auto ans2 = NewPacket("Y");
  CopyRequestSession(bare->Heads(), ans2->Heads());
  // Copying from heads without a session must not leave an empty one behind.
  EXPECT_FALSE(ans2->Heads().contains("Request-Session"));
  EXPECT_EQ(GetRequestSessionValue(bare->Heads(), "CurrProcessState"), "");

  // A null value removes the member instead of storing null.
  SetRequestSession(req->Heads(), TJson());
  EXPECT_FALSE(req->Heads().contains("Request-Session"));
}

TEST(TextPacket, StreamToPacketTable) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  // Here the text has to be exactly one packet: five content bytes are announced, so both four and
  // six fail. A short packet is an error, as no more bytes can follow.
  const Case cases[] = {
      {"exact", "MSG 5\r\n{\"a\":1}\r\nhello", true},
      {"no content", "HEAT 0\r\n{}\r\n", true},
      {"one byte short", "MSG 5\r\n{}\r\nhell", false},
      {"one byte long", "MSG 5\r\n{}\r\nhello!", false},
      {"length not a number", "MSG x\r\n{}\r\n", false},
      {"negative length", "MSG -1\r\n{}\r\n", false},
      {"no space", "MSG\r\n{}\r\n", false},
      {"empty heads", "MSG 0\r\n\r\n", false},
      {"heads not an object", "MSG 0\r\n\"x\"\r\n", false},
      {"heads broken", "MSG 0\r\n{\r\n", false},
      {"no heads line", "MSG 0\r\n", false},
      {"nothing", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRef<TIMPacket> p = TRef<TIMPacket>::Adopt(StringToPacket(c.text));
    EXPECT_EQ(static_cast<bool>(p), c.ok);
  }
  TRef<TIMPacket> p = TRef<TIMPacket>::Adopt(StringToPacket("MSG 5\r\n{\"a\":1}\r\nhello"));
  EXPECT_EQ(p->Cmd(), "MSG");
  EXPECT_EQ(p->Contentlength(), 5);
  EXPECT_EQ(p->Content()->ToString(), "hello");
  EXPECT_EQ(JsonInt(p->Heads(), "a"), 1);
}

TEST(TextPacket, StreamToPacketLeavesTheStreamPosition) {
  TSharedMemory* m = NewSharedMemory("HEAT 0\r\n{}\r\n");
  // A position inside the command line, so that a stream left at its start or its end would be
  // noticed.
  m->SetPosition(3);
  TIMPacket* p = StreamToPacket(*m);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(m->Position(), 3);
  p->Release();
  m->Release();
}

TEST(TextPacket, FormatPacketHeadAndPacketToString) {
  // The length goes beyond int32, and null heads are written as an empty object.
  EXPECT_EQ(FormatPacketHead("FILE", nullptr, 5000000000ll), "FILE 5000000000\r\n{}\r\n");
  TJson h = {{"Name", "a.txt"}};
  EXPECT_EQ(FormatPacketHead("FILE", &h, 3), "FILE 3\r\n{\"Name\":\"a.txt\"}\r\n");

  auto p = NewPacket("HEAT");
  EXPECT_EQ(p->PacketToString(), "HEAT 0\r\n{}\r\n");
  p->Content()->Write("x");
  // With content present PacketToString gives an empty string, not the packet without its content.
  EXPECT_EQ(p->PacketToString(), "");
  // The command line carries the content's real size, not the Contentlength field.
  p->SetContentlength(99);
  EXPECT_EQ(WireOf(*p), "HEAT 1\r\n{}\r\nx");
}

TEST(TextPacket, TransactionHeads) {
  auto p = NewPacket("T");
  EXPECT_EQ(p->TransatcionType(), TNetTransactionType::taNone);
  p->SetTransatcionType(TNetTransactionType::taRequest);
  EXPECT_EQ(JsonText(p->Heads(), "Transaction-Type"), "Request");
  p->SetTransatcionType(TNetTransactionType::taResponse);
  EXPECT_EQ(p->TransatcionType(), TNetTransactionType::taResponse);
  p->SetTransatcionType(TNetTransactionType::taNone);
  // Setting taNone leaves no type text to read back.
  EXPECT_EQ(JsonText(p->Heads(), "Transaction-Type"), "");
  p->SetTransactionID("42");
  EXPECT_EQ(p->TransactionID(), "42");
  p->SetTransactionContentObject(TJson{{"x", 1}});
  EXPECT_EQ(p->TransactionContentObject()["x"], 1);
}

TEST(TextPacket, ContentOutlivesThePacketThroughIOUserContent) {
  TIMPacket* p = new TIMPacket(true);
  p->Content()->Write("keep");
  // Hands out a reference of its own on the content, which the caller has to release.
  TSharedMemory* c = p->IOUserContent();
  // AddRef returns the packet and Release the count left, so 1 shows that the test holds the only
  // reference to the packet.
  EXPECT_EQ(p->AddRef()->Release(), 1);
  EXPECT_EQ(p->Release(), 0);
  EXPECT_EQ(c->ToString(), "keep");
  c->Release();

  TIMPacket* q = new TIMPacket(false);
  EXPECT_FALSE(q->HasContent());
  EXPECT_EQ(q->GetContentSize(), 0);
  // A packet made without content gives null here, so there is nothing to release.
  EXPECT_EQ(q->IOUserContent(), nullptr);
  q->Release();
}

TEST(StreamReader, LinesRunsAndPositionRestore) {
  TSharedMemory* m = NewSharedMemory("ab\rc\r\n\r\nrest\nno-end");
  m->SetPosition(0);
  TStreamReader r;
  r.BeginStreamRead(m);
  // A CR without LF does not end the line. This read takes 6 bytes and the next one 2, which
  // leaves the 11 of "rest\nno-end".
  EXPECT_EQ(r.ReadAnsiLine(), "ab\rc");
  EXPECT_EQ(r.ReadAnsiLine(), "");  // an empty line
  EXPECT_EQ(r.GetUnReadDataLength(), 11);
  // An empty line and a missing line end both return ""; only the unread length tells them apart.
  EXPECT_EQ(r.ReadAnsiLine(), "");  // no CR LF follows: nothing consumed
  EXPECT_EQ(r.GetUnReadDataLength(), 11);
  TSharedMemory* out = new TSharedMemory();
  EXPECT_EQ(r.ReadStream(*out, 4), 4);
  // Asks for more than is left and gets the remaining 7 bytes, without an error.
  EXPECT_EQ(r.ReadStream(*out, 100), 7);
  EXPECT_EQ(out->ToString(), "rest\nno-end");
  r.EndStreamRead();
  // The reads moved through the stream, and EndStreamRead puts back the position it had at
  // BeginStreamRead.
  EXPECT_EQ(m->Position(), 0);
  out->Release();

  // A line longer than one search window.
  std::string big(3000, 'q');
  TSharedMemory* b = NewSharedMemory(big + "\r\nx");
  b->SetPosition(0);
  // The same reader is used for a second stream, which works once the first has been ended.
  r.BeginStreamRead(b);
  EXPECT_EQ(r.ReadAnsiLine(), big);
  r.EndStreamRead();
  b->Release();
  m->Release();
}
