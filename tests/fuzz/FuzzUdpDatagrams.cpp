// UDP datagrams through the relay's handler (no socket: nothing is sent): discovery and the
// forward rewrite touch only the datagram's own bytes, and a refused target is never reached.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "relay/IMRelayServer.h"
#include "udt/NetUDTHeads.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static TRelayServer* relay = [] {
    auto* r = new TRelayServer("127.0.0.1", 0, nullptr, "key");
    r->SetForwardLoopback(false);
    return r;
  }();
  if (Size < 6) return 0;
  uint32_t from = 0;
  std::memcpy(&from, Data, 4);
  const uint16_t port = static_cast<uint16_t>(Data[4] | Data[5] << 8);
  std::vector<uint8_t> d(Data + 6, Data + Size);
  const std::vector<uint8_t> before = d;
  relay->OnUdpDatagram(d.data(), d.size(), from, port);
  if (d.size() != before.size()) __builtin_trap();
  // Only a tag-1 protocol datagram to an allowed target, or a discovery probe, changes.
  if (d != before) {
    const bool probe = d.size() == 44 && d[0] == 1;
    TNetUDPHead h;
    const bool forward = ReadUDPHead(before.data(), before.size(), h) && h.plb == kUdpHeadMark && h.tag == udtTagForward &&
                         !TRelayServer::RefusedTarget(h.DSAddress, false);
    if (!probe && !forward) __builtin_trap();
  }
  return 0;
}
