#pragma once
// The heads of every UDT datagram: the 18-byte TNetUDPHead (protocol mark, type, relay tag,
// far-end address, handles) and the 14-byte TNetUDTHead after it (sequences, clock, window).
// Packed little-endian, except DSAddress: the four address bytes in network order, kept as
// the network-order 32-bit value (as in a socket address). Pure byte codec: no sockets.
#include <cstddef>
#include <cstdint>

inline constexpr uint16_t kUdpHeadMark = 0xFFFF;
inline constexpr size_t kUdpHeadSize = 18;
inline constexpr size_t kUdtHeadSize = 14;
inline constexpr size_t kUdtHeadsSize = kUdpHeadSize + kUdtHeadSize;  // 32: payload offset of udtData
inline constexpr size_t kUdtMaxPayload = 991;                         // 1023 bytes with the heads

/// Datagram types (TNetUDPHead.cmd).
enum TNetUDTCmd : uint8_t {
  udtConnectRequest = 1,
  udtConnectReply = 2,
  udtData = 3,
  udtAck = 4,
  udtWindowUpdate = 5,
  udtWindowProbe = 6,
  udtRawData = 7,
};

/// Relay tags (TNetUDPHead.tag); 3-255 are dropped on receipt.
enum TNetUDTTag : uint8_t {
  udtTagDirect = 0,     // straight to the peer; DSAddress and DSPort 0
  udtTagForward = 1,    // to a relay, which forwards it to DSAddress:DSPort
  udtTagForwarded = 2,  // forwarded by a relay; DSAddress:DSPort name the first sender
};

struct TNetUDPHead {
  uint16_t plb = kUdpHeadMark;
  uint8_t cmd = 0;
  uint8_t tag = udtTagDirect;
  uint32_t DSAddress = 0;  // network-order value: its memory bytes are the address bytes
  uint16_t DSPort = 0;     // host-order value
  uint32_t SrcHandle = 0;
  uint32_t DestHandle = 0;
  bool operator==(const TNetUDPHead&) const = default;
};

struct TNetUDTHead {
  uint32_t ACKSequence = 0;
  uint32_t Sequence = 0;
  uint32_t Tick = 0;
  uint16_t Wnd = 0;
  bool operator==(const TNetUDTHead&) const = default;
};

/// At least 18 bytes that begin 0xFFFF: a protocol datagram (anything else is raw data).
bool IsUdtProtocolDatagram(const uint8_t* data, size_t len);
/// Whether a datagram of this type carries the 14-byte TNetUDTHead (types 1-6).
bool UdtCmdHasUdtHead(uint8_t cmd);

/// Reads the 18-byte head at data; false when len < 18.
bool ReadUDPHead(const uint8_t* data, size_t len, TNetUDPHead& head);
/// Writes the 18 bytes at out.
void WriteUDPHead(uint8_t* out, const TNetUDPHead& head);
/// Reads the 14-byte head at data + 18; false when len < 32.
bool ReadUDTHead(const uint8_t* data, size_t len, TNetUDTHead& head);
/// Writes the 14 bytes at out + 18.
void WriteUDTHead(uint8_t* out, const TNetUDTHead& head);

/// The network-order value of a.b.c.d (and back), as held in DSAddress.
uint32_t UdtAddressOf(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
void UdtAddressBytes(uint32_t address, uint8_t out[4]);

/// A relay's step for a tag-1 datagram: tag 1 becomes 2, DSAddress:DSPort (the target) are
/// returned and replaced by the sender's address and port. False, leaving the bytes as they
/// were, when the datagram is not a protocol datagram with tag 1.
bool UdtRewriteForward(uint8_t* data, size_t len, uint32_t senderAddress, uint16_t senderPort, uint32_t& targetAddress,
                       uint16_t& targetPort);
