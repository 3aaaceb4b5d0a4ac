/*
 * Holds a reference-counted binary packet and turns it into frame bytes and back. WriteToStream
 * measures the two streams and encodes the 12-byte header, while ParseBinaryPacket decodes the
 * same header and copies the blocks into a new packet. BinaryHeaderAcceptable judges a header by
 * its numbers alone, so a frame can be refused before its blocks are taken in.
 */
#include "packet/IMBinaryPacket.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sys/SharedMemory.h"

TIMBinaryPacket::TIMBinaryPacket() : FHead(new TSharedMemory()), FContent(new TSharedMemory()) {}

TIMBinaryPacket::~TIMBinaryPacket() {
  // The destructor is private, so a packet ends through Realse, which deletes at count 0; another
  // count here means a holder would be left with a dangling pointer.
  if (FRefCnt.load() != 0) {
    std::fprintf(stderr, "TIMBinaryPacket.BeforeDestruction Error: RefCnt<>0\n");
    std::abort();
  }
  FHead->Release();
  if (FContent) FContent->Release();
}

TIMBinaryPacket* TIMBinaryPacket::AddRef() {
  FRefCnt.fetch_add(1, std::memory_order_relaxed);
  return this;
}

int32_t TIMBinaryPacket::Realse() {
  int32_t n = FRefCnt.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (n == 0) {
    delete this;
  } else if (n < 0) {
    std::fprintf(stderr, "TIMBinaryPacket.Realse below zero\n");
    std::abort();
  }
  return n;
}

void TIMBinaryPacket::SetContent(TSharedMemory* stream) {
  // Without this return the stream could be destroyed by the Release below and then stored again.
  if (stream == FContent) return;
  if (FContent) FContent->Release();
  FContent = stream ? stream : new TSharedMemory();
}

void TIMBinaryPacket::WriteToStream(TSharedMemory& s) {
  FHeadLength = static_cast<int32_t>(FHead->Size());
  FContentLength = static_cast<int32_t>(FContent->Size());
  uint8_t hdr[kBinaryHeaderSize];
  EncodeBinaryHeader({FCmd, FHeadLength, FContentLength}, hdr);
  s.Write(hdr, sizeof(hdr));
  if (FHeadLength > 0) s.Write(FHead->Memory(), static_cast<size_t>(FHeadLength));
  if (FContentLength > 0) s.Write(FContent->Memory(), static_cast<size_t>(FContentLength));
}

namespace {
int32_t GetLE32(const uint8_t* p) {
  // The shifts run unsigned so that a top byte of 0x80 or more is well defined; bytes 2C 01 00 00
  // give 300, and four FF bytes give -1.
  uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
               static_cast<uint32_t>(p[3]) << 24;
  return static_cast<int32_t>(v);
}
void PutLE32(int32_t v, uint8_t* p) {
  uint32_t u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
  p[3] = static_cast<uint8_t>(u >> 24);
}
}  // namespace

TBinaryFrameHeader DecodeBinaryHeader(const uint8_t* p) { return {GetLE32(p), GetLE32(p + 4), GetLE32(p + 8)}; }

void EncodeBinaryHeader(const TBinaryFrameHeader& h, uint8_t* p) {
  PutLE32(h.Cmd, p);
  PutLE32(h.HeadLength, p + 4);
  PutLE32(h.ContentLength, p + 8);
}

bool BinaryHeaderAcceptable(const TBinaryFrameHeader& h, bool Trusty, int64_t MaxTrustedFrame) {
  if (h.HeadLength < 0 || h.ContentLength < 0) return false;
  if (h.HeadLength == 0 && h.ContentLength > 0) return false;
  if (!Trusty) return h.HeadLength <= kUntrustedMaxHeadLength && h.ContentLength == 0;
  // Summed in 64 bits because two int32 lengths can overflow. With a cap of 1000 and a head of
  // 100, content may reach 888 bytes.
  return kBinaryHeaderSize + static_cast<int64_t>(h.HeadLength) + h.ContentLength <= MaxTrustedFrame;
}

TIMBinaryPacket* ParseBinaryPacket(TSharedMemory& Stream) {
  int64_t size = Stream.Size();
  if (size < kBinaryHeaderSize) return nullptr;
  const uint8_t* p = Stream.Memory();
  TBinaryFrameHeader h = DecodeBinaryHeader(p);
  if (h.HeadLength < 0 || h.ContentLength < 0) return nullptr;
  // Lengths 5 and 3 need exactly 20 bytes; 19 or 21 give nullptr.
  if (kBinaryHeaderSize + static_cast<int64_t>(h.HeadLength) + h.ContentLength != size) return nullptr;
  auto* pkt = new TIMBinaryPacket();
  pkt->SetCmd(h.Cmd);
  pkt->SetHeadLength(h.HeadLength);
  pkt->SetContentLength(h.ContentLength);
  if (h.HeadLength > 0) {
    pkt->Head()->Write(p + kBinaryHeaderSize, static_cast<size_t>(h.HeadLength));
    pkt->Head()->SetPosition(0);
  }
  if (h.ContentLength > 0) {
    pkt->Content()->Write(p + kBinaryHeaderSize + h.HeadLength, static_cast<size_t>(h.ContentLength));
    pkt->Content()->SetPosition(0);
  }
  return pkt;
}
