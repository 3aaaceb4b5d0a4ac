/*
 * Builds text packets in two ways: as one stream with head and content copied together, or as a
 * separate head written next to shared content. The second way spares a copy of the content for
 * each receiver. "MSG" packets take a ready heads line, so the JSON for a sender is made once and
 * reused.
 */
#include "im/IMWire.h"

#include <cstdio>
#include <cstring>

#include "net/SvrNetIoHandler.h"
#include "packet/IMPacket.h"
#include "packet/PacketText.h"
#include "sys/SharedMemory.h"

bool WriteHeadsPacket(TSvrNetIoHandler* IO, const std::string& Cmd, const TJson& Heads) {
  return IO->WriteStr(FormatPacketHead(Cmd, &Heads, 0));
}

namespace {
// A name the JSON writer puts between quotes unchanged: printable ASCII but the quote and the backslash.
bool PlainJsonText(std::string_view Text) {
  for (char c : Text)
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') return false;
  return true;
}

TSharedMemory* StreamOf(const std::string& Head, const TSharedMemory* Content) {
  const size_t n = Content ? static_cast<size_t>(Content->Size()) : 0;
  auto* m = new TSharedMemory();
  m->SetSize(static_cast<int64_t>(Head.size() + n));
  std::memcpy(m->Memory(), Head.data(), Head.size());
  if (n > 0) std::memcpy(m->Memory() + Head.size(), Content->Memory(), n);
  // Back to the start, so a reader gets the head first.
  m->SetPosition(0);
  return m;
}
}  // namespace

TSharedMemory* BuildPacketStream(const std::string& Cmd, const TJson& Heads, const TSharedMemory* Content) {
  return StreamOf(FormatPacketHead(Cmd, &Heads, Content ? Content->Size() : 0), Content);
}

std::string MsgHeadsLine(const std::string& From) {
  // Names that may need escaping go through the JSON writer; the others are joined by hand with
  // the same result.
  if (!PlainJsonText(From)) {
    TJson h = NewJsonObject();
    h["From"] = From;
    return JsonToAscii(h);
  }
  std::string line;
  // The fixed text takes 11 characters, so "1042" gives a line of 15 and fits the reserved 16.
  line.reserve(From.size() + 12);
  line += "{\"From\":\"";
  line += From;
  line += "\"}";
  return line;
}

TSharedMemory* BuildMsgStream(const std::string& HeadsLine, const TSharedMemory* Content) {
  const int64_t n = Content ? Content->Size() : 0;
  std::string head;
  head.reserve(HeadsLine.size() + 24);
  head += "MSG ";
  head += std::to_string(n);
  head += "\r\n";
  head += HeadsLine;
  head += "\r\n";
  return StreamOf(head, Content);
}

TMsgHead::TMsgHead(std::string_view HeadsLine, int64_t ContentSize) {
  char count[24];
  const int n = std::snprintf(count, sizeof count, "MSG %lld\r\n", static_cast<long long>(ContentSize));
  const size_t size = static_cast<size_t>(n) + HeadsLine.size() + 2;
  // With a 15-byte heads line and 5 content bytes the head is 7 + 15 + 2 = 24 bytes and stays
  // inline. Above 128 it goes to FLong, and View picks that because it is not empty.
  if (size > sizeof FInline) {
    FLong.reserve(size);
    FLong.append(count, static_cast<size_t>(n)).append(HeadsLine).append("\r\n");
    return;
  }
  std::memcpy(FInline, count, static_cast<size_t>(n));
  std::memcpy(FInline + n, HeadsLine.data(), HeadsLine.size());
  std::memcpy(FInline + n + HeadsLine.size(), "\r\n", 2);
  FSize = size;
}

bool WriteMsg(TSvrNetIoHandler* IO, const TMsgHead& Head, TSharedMemory* Content) {
  // Empty content is passed as null, so only the head is written.
  return IO->WriteHeadAndMem(Head.View(), Content && Content->Size() > 0 ? Content : nullptr);
}

TSharedMemory* PacketToStream(TIMPacket* Packet) {
  auto* m = new TSharedMemory();
  Packet->WriteToStream(*m);
  m->SetPosition(0);
  return m;
}
