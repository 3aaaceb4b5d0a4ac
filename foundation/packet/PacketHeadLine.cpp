/*
 * Builds a packet's opening lines, for instance "MSG 5", CR LF, "{}", CR LF without heads.
 */
#include "packet/PacketHeadLine.h"

std::string FormatPacketHead(const std::string& Cmd, const TJson* Heads, int64_t ContentLength) {
  std::string s = Cmd;
  s += ' ';
  s += std::to_string(ContentLength);
  s += "\r\n";
  s += Heads && Heads->is_object() ? JsonToAscii(*Heads) : std::string("{}");
  s += "\r\n";
  return s;
}
