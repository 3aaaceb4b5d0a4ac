/*
 * Builds text packets and reads them back over the buffered socket of the base class. ReadPacket
 * takes the head line, the heads line and the counted content in wire order, so each read starts
 * where the one before it stopped in the shared buffer. ReadPacketOf repeats ReadPacket and drops
 * packets until the command matches.
 */
#include "TextPacketClient.h"

#include "Sockets.h"

std::string TextPacketBytes(const std::string& Cmd, const TJson& Heads, const std::string& Content) {
  return Cmd + " " + std::to_string(Content.size()) + "\r\n" + (Heads.is_object() ? JsonToAscii(Heads) : std::string("{}")) +
         "\r\n" + Content;
}

std::unique_ptr<TTextPacketClient> TTextPacketClient::Connect(int Port, const char* Host) {
  const int fd = ConnectTcp(Port, Host);
  return fd < 0 ? nullptr : std::make_unique<TTextPacketClient>(fd);
}

bool TTextPacketClient::SendPacket(const std::string& Cmd, const TJson& Heads, const std::string& Content) {
  return Send(TextPacketBytes(Cmd, Heads, Content));
}

std::optional<TTextPacket> TTextPacketClient::ReadPacket(int Ms) {
  const int ms = Wait(Ms);
  auto line = ReadLine(ms);
  if (!line) return std::nullopt;
  // The last space splits the line, so a command may hold spaces: "A B 12" gives "A B" and 12.
  const size_t sp = line->rfind(' ');
  if (sp == std::string::npos) return std::nullopt;
  TTextPacket t;
  t.Cmd = line->substr(0, sp);
  size_t len = 0;
  try {
    len = std::stoul(line->substr(sp + 1));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  auto heads = ReadLine(ms);
  if (!heads) return std::nullopt;
  t.Heads = ParseJson(*heads);
  auto content = Read(len, ms);
  if (!content) return std::nullopt;
  t.Content = std::move(*content);
  return t;
}

std::optional<TTextPacket> TTextPacketClient::ReadPacketOf(const std::string& Cmd, int Ms) {
  return Skip([this](int Left) { return ReadPacket(Left); }, [&](const TTextPacket& p) { return p.Cmd == Cmd; }, Ms);
}
