// ParseBinaryPacket and the incremental binary framing over any bytes.
#include <cstdlib>

#include "packet/BinaryFrameParser.h"
#include "packet/IMBinaryPacket.h"
#include "sys/SharedMemory.h"

namespace {
// Piece sizes run from 1 to 13 and depend only on the offset, so a failing input splits the same
// way on each run: 1 byte at offset 0, then 1 + 7 = 8 at offset 1.
void Frames(const uint8_t* data, size_t size, bool trusty) {
  TBinaryFrameParser p;
  p.Trusty = trusty;
  p.MaxTrustedFrame = 1 << 16;
  p.Begin();
  size_t off = 0;
  while (off < size) {
    size_t used = 0;
    size_t n = std::min<size_t>(size - off, 1 + (off * 7) % 13);
    auto st = p.Feed(data + off, n, used);
    // Moves by what Feed took, not by n, so bytes behind a finished packet are offered again after
    // Begin.
    off += used;
    if (st == TBinaryParseStatus::Bad) return;
    if (st == TBinaryParseStatus::Complete) {
      auto pk = p.TakePacket();
      if (pk->Head()->Size() != pk->HeadLength() || pk->Content()->Size() != pk->ContentLength()) std::abort();
      p.Begin();
    }
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TSharedMemory* in = NewSharedMemory(bytes);
  if (TIMBinaryPacket* p = ParseBinaryPacket(*in)) {
    TSharedMemory* out = new TSharedMemory();
    p->WriteToStream(*out);
    // An accepted packet must give back the entire input, trailing bytes included.
    if (out->View() != bytes) std::abort();
    out->Release();
    p->Realse();
  }
  in->Release();
  Frames(data, size, false);
  Frames(data, size, true);
  return 0;
}
