#pragma once
// Small writers of text packets for the main server.
#include <string>
#include <string_view>

#include "base/SuperObjectEx.h"

class TSvrNetIoHandler;
class TSharedMemory;
class TIMPacket;

/// Queues one packet without content on IO. Any thread.
bool WriteHeadsPacket(TSvrNetIoHandler* IO, const std::string& Cmd, const TJson& Heads);
/// A new stream (one reference) holding the packet Cmd with Heads and Content's bytes.
TSharedMemory* BuildPacketStream(const std::string& Cmd, const TJson& Heads, const TSharedMemory* Content);
/// The heads line of a "MSG" from From: {"From":From} as the JSON writer writes it.
std::string MsgHeadsLine(const std::string& From);
/// A new stream (one reference) holding "MSG" with the heads line HeadsLine and Content's bytes.
TSharedMemory* BuildMsgStream(const std::string& HeadsLine, const TSharedMemory* Content);
/// The head of a "MSG": "MSG <ContentSize>\r\n" HeadsLine "\r\n", kept inline when short.
class TMsgHead {
 public:
  TMsgHead(std::string_view HeadsLine, int64_t ContentSize);
  TMsgHead(const TMsgHead&) = delete;
  TMsgHead& operator=(const TMsgHead&) = delete;
  std::string_view View() const { return FLong.empty() ? std::string_view(FInline, FSize) : std::string_view(FLong); }

 private:
  char FInline[128];
  size_t FSize = 0;
  std::string FLong;
};
/// Queues the "MSG" Head followed by Content (shared, not copied) on IO as one gathered write.
bool WriteMsg(TSvrNetIoHandler* IO, const TMsgHead& Head, TSharedMemory* Content);
/// A new stream (one reference) holding the whole packet.
TSharedMemory* PacketToStream(TIMPacket* Packet);
