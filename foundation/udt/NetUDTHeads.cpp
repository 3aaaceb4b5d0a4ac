/*
 * Converts the two datagram heads between structs and bytes at fixed offsets, and rewrites a head
 * in place for relaying. Values are put together byte by byte, so the host's byte order and the
 * buffer's alignment do not matter; the address alone is copied raw. The readers check the length
 * but not the mark or type, which the two predicates test, and the writers rely on the caller for
 * room.
 */
#include "udt/NetUDTHeads.h"

#include <cstring>

namespace {

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more would not
  // fit after moving 24 bits.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
// DSAddress keeps the socket's in-memory byte order whatever the host's.
uint32_t GetRaw32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void PutRaw32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace

// The length test comes first, so an empty or short datagram is never indexed.
bool IsUdtProtocolDatagram(const uint8_t* data, size_t len) { return len >= kUdpHeadSize && data[0] == 0xFF && data[1] == 0xFF; }

// Relies on the types with a second head being numbered without gaps; 0 and udtRawData fall
// outside.
bool UdtCmdHasUdtHead(uint8_t cmd) { return cmd >= udtConnectRequest && cmd <= udtWindowProbe; }

bool ReadUDPHead(const uint8_t* data, size_t len, TNetUDPHead& head) {
  if (len < kUdpHeadSize) return false;
  head.plb = Get16(data);
  head.cmd = data[2];
  head.tag = data[3];
  head.DSAddress = GetRaw32(data + 4);
  head.DSPort = Get16(data + 8);
  // The handles start at offset 10, which is not a multiple of 4, so a struct laid over the bytes
  // would not match.
  head.SrcHandle = Get32(data + 10);
  head.DestHandle = Get32(data + 14);
  return true;
}

void WriteUDPHead(uint8_t* out, const TNetUDPHead& head) {
  Put16(out, head.plb);
  out[2] = head.cmd;
  out[3] = head.tag;
  PutRaw32(out + 4, head.DSAddress);
  Put16(out + 8, head.DSPort);
  Put32(out + 10, head.SrcHandle);
  Put32(out + 14, head.DestHandle);
}

bool ReadUDTHead(const uint8_t* data, size_t len, TNetUDTHead& head) {
  if (len < kUdtHeadsSize) return false;
  const uint8_t* p = data + kUdpHeadSize;
  head.ACKSequence = Get32(p);
  head.Sequence = Get32(p + 4);
  head.Tick = Get32(p + 8);
  // The last field lies at 18 + 12 = 30 and ends at 32, the length required above.
  head.Wnd = Get16(p + 12);
  return true;
}

void WriteUDTHead(uint8_t* out, const TNetUDTHead& head) {
  uint8_t* p = out + kUdpHeadSize;
  Put32(p, head.ACKSequence);
  Put32(p + 4, head.Sequence);
  Put32(p + 8, head.Tick);
  Put16(p + 12, head.Wnd);
}

uint32_t UdtAddressOf(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  const uint8_t bytes[4] = {a, b, c, d};
  // For 1, 2, 3, 4 memory holds 01 02 03 04, which a little-endian host sees as 0x04030201;
  // compare such values only with others in this form.
  return GetRaw32(bytes);
}

void UdtAddressBytes(uint32_t address, uint8_t out[4]) { PutRaw32(out, address); }

bool UdtRewriteForward(uint8_t* data, size_t len, uint32_t senderAddress, uint16_t senderPort, uint32_t& targetAddress,
                       uint16_t& targetPort) {
  if (!IsUdtProtocolDatagram(data, len) || data[3] != udtTagForward) return false;
  // The target must be read out first, since the sender's address and port are written over the
  // same six bytes.
  targetAddress = GetRaw32(data + 4);
  targetPort = Get16(data + 8);
  // With the tag now 2, a second call on the same datagram returns false, so it is forwarded only
  // once.
  data[3] = udtTagForwarded;
  PutRaw32(data + 4, senderAddress);
  // The port is little-endian even beside the network-order address: 5000 (0x1388) is stored as 88
  // 13.
  Put16(data + 8, senderPort);
  return true;
}
