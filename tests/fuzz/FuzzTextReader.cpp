// The text packet reader fed as a byte stream: whole, byte by byte, and split in two.
// All three must give the same packets and the same verdict.
#include <cstdlib>
#include <string>
#include <vector>

#include "packet/IMPacketParser.h"
#include "sys/SharedMemory.h"

namespace {
struct TOutcome {
  bool ok = true;
  std::vector<std::string> packets;
  bool operator==(const TOutcome&) const = default;
};

TOutcome Run(const uint8_t* data, size_t size, size_t step, size_t cut) {
  TIMPacketParser parser;
  parser.DefaultMaxHeadLength = 4096;
  parser.DefaultMaxContentLength = 65536;
  TOutcome out;
  auto onPacket = [&](TIMPacket* p) {
    out.packets.push_back(p->Cmd() + '\n' + p->HeadsAsString() + '\n' + p->Content()->ToString());
  };
  size_t off = 0;
  while (off < size) {
    size_t n = step ? std::min(step, size - off) : (off < cut ? cut - off : size - off);
    if (!ParseIMPacketStream(parser, data + off, n, onPacket)) {
      out.ok = false;
      break;
    }
    off += n;
  }
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TOutcome whole = Run(data, size, 0, size);
  if (size > 0 && !(Run(data, size, 1, 0) == whole)) std::abort();
  if (size > 1) {
    size_t cut = 1 + data[0] % (size - 1);
    if (!(Run(data, size, 0, cut) == whole)) std::abort();
  }
  return 0;
}
