/*
 * Checks that the quick way of building a "MSG" packet gives the same bytes as the general packet
 * writer, for plain, escaped, non-ASCII and malformed sender names.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "im/IMWire.h"
#include "sys/RefCounted.h"
#include "sys/SharedMemory.h"

namespace {

// Takes over the caller's reference and releases it, so a Build result can be passed in directly.
std::string Bytes(TSharedMemory* m) {
  std::string s = m->ToString();
  m->Release();
  return s;
}

// The "MSG" built from a ready heads line is byte for byte the one the JSON writer gives.
TEST(IMWire, MsgStreamEqualsTheJsonWritersPacket) {
  const std::vector<std::string> senders = {
      "100001",
      "alice",
      "",
      "SystemPresenceServer",
      "with \"quote\"",
      "back\\slash",
      "tab\there",
      "\x7f",
      "张三",
      "{6A6D6ED4-6D3F-46AC-A5B2-891ADDE1EB79}",
      std::string("nul\0byte", 8),
      "bad\xff utf-8",
      std::string(200, 'L'),
  };
  // The content contains line breaks and braces of its own; its 106 bytes are delimited by the
  // length alone.
  auto content = TRef<TSharedMemory>::Adopt(NewSharedMemory(std::string(100, 'x') + "\r\n{}\r\n"));
  for (const auto& from : senders) {
    TJson h = NewJsonObject();
    h["From"] = from;
    EXPECT_EQ(MsgHeadsLine(from), JsonToAscii(h)) << from;
    EXPECT_EQ(Bytes(BuildMsgStream(MsgHeadsLine(from), content.get())), Bytes(BuildPacketStream("MSG", h, content.get())))
        << from;
    // The head written before the shared content gives the same bytes.
    const TMsgHead head(MsgHeadsLine(from), content->Size());
    EXPECT_EQ(std::string(head.View()) + content->ToString(), Bytes(BuildPacketStream("MSG", h, content.get()))) << from;
  }
  EXPECT_EQ(TMsgHead(MsgHeadsLine("u"), 0).View(), "MSG 0\r\n{\"From\":\"u\"}\r\n");
  TJson h = NewJsonObject();
  h["From"] = "u";
  // Null content is written like empty content, with length 0.
  EXPECT_EQ(Bytes(BuildMsgStream(MsgHeadsLine("u"), nullptr)), "MSG 0\r\n{\"From\":\"u\"}\r\n");
  EXPECT_EQ(Bytes(BuildPacketStream("MSG", h, nullptr)), "MSG 0\r\n{\"From\":\"u\"}\r\n");
}

}  // namespace
