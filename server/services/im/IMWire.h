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
/// A new stream (one reference) holding the whole packet.
TSharedMemory* PacketToStream(TIMPacket* Packet);
