#pragma once
// TTextPacketClient: a raw client of the text packets, written and read by hand as the wire
// carries them: "CMD LEN" CR LF, the heads as one JSON line, CR LF, then LEN bytes of content.
#include <memory>
#include <optional>
#include <string>

#include "WireSocket.h"
#include "base/SuperObjectEx.h"

/// One text packet as read from the wire.
struct TTextPacket {
  std::string Cmd;
  TJson Heads;
  std::string Content;
};

/// The bytes of one text packet.
std::string TextPacketBytes(const std::string& Cmd, const TJson& Heads, const std::string& Content = {});

class TTextPacketClient : public TWireSocket {
 public:
  using TWireSocket::TWireSocket;
  /// A client connected to Host:Port, or nil.
  static std::unique_ptr<TTextPacketClient> Connect(int Port, const char* Host = "127.0.0.1");

  bool SendPacket(const std::string& Cmd, const TJson& Heads, const std::string& Content = {});
  /// The next packet, or nullopt (time-out, close, or a line that is no packet head).
  std::optional<TTextPacket> ReadPacket(int Ms = -1);
  /// The next packet of command Cmd within Ms, skipping others.
  std::optional<TTextPacket> ReadPacketOf(const std::string& Cmd, int Ms = -1);
};
