/*
 * Keeps a packet's command, heads and content and turns them into wire text. Content lives in one
 * of two slots, shared memory or an owned stream; the setters empty both through FreeContent
 * before filling their own, so at most one is set. Heads stay null until Heads() creates an
 * object, which writing the packet also triggers. Lifetime runs on an atomic count: the
 * constructor hands out the first reference, and the Release that reaches 0 deletes the packet.
 */
#include "console/net/IMPacket.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>

#include "console/net/Stream.h"
#include "log/SysLog.h"
#include "packet/IMHeads.h"
#include "packet/PacketHeadLine.h"
#include "sys/SharedMemory.h"

namespace corlane {

namespace {
std::atomic<int64_t> GLivePackets{0};
constexpr int64_t kAutoCompressMin = 2048;

std::string ZipBest(std::string_view data) {
  // compressBound gives the worst-case size, so compress2 has room enough; it then overwrites
  // bound with the real length, to which the text is cut.
  uLongf bound = compressBound(static_cast<uLong>(data.size()));
  std::string out(bound, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &bound, reinterpret_cast<const Bytef*>(data.data()),
                static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK)
    return {};
  out.resize(bound);
  return out;
}
}  // namespace

TIMPacket::TIMPacket() : FShared(new TSharedMemory()) { GLivePackets.fetch_add(1); }

TIMPacket::~TIMPacket() {
  FreeContent();
  GLivePackets.fetch_sub(1);
}

int64_t TIMPacket::LiveCount() { return GLivePackets.load(); }

int32_t TIMPacket::AddRef(TIMPacket* P) { return P ? P->FRefCnt.fetch_add(1) + 1 : 0; }

int32_t TIMPacket::Release() {
  // acq_rel makes what other threads wrote before dropping their references visible to the one
  // that deletes. With a count of 1, fetch_sub returns 1 and n is 0.
  const int32_t n = FRefCnt.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (n < 0) {
    std::fprintf(stderr, "TIMPacket.Release: reference count below zero\n");
    std::abort();
  }
  if (n == 0) delete this;
  return n;
}

TJson& TIMPacket::Heads() {
  if (!FHeads.is_object()) FHeads = TJson::object();
  return FHeads;
}

void TIMPacket::SetHeadsText(std::string_view Text) {
  TJson v = ParseJson(Text);
  FHeads = v.is_object() ? std::move(v) : TJson();
}

void TIMPacket::SetHeads(TJson AHeads) { FHeads = AHeads.is_object() ? std::move(AHeads) : TJson(); }

std::string TIMPacket::HeadsAsString() { return JsonToAscii(Heads()); }

TSharedMemory* TIMPacket::Content() {
  if (!FShared && !FStream) FShared = new TSharedMemory();
  return FShared;
}

int64_t TIMPacket::ContentSize() const {
  if (FShared) return FShared->Size();
  return FStream ? FStream->Size() : 0;
}

void TIMPacket::SetContent(TSharedMemory* Stream) {
  // The old content goes first, so handing back the shared memory already held needs an extra
  // reference.
  FreeContent();
  FShared = Stream;
}

void TIMPacket::SetContentStream(std::unique_ptr<TStream> Stream) {
  FreeContent();
  FStream = std::move(Stream);
}

std::unique_ptr<TStream> TIMPacket::TakeContentStream() { return std::move(FStream); }

void TIMPacket::FreeContent() {
  if (FShared) FShared->Release();
  FShared = nullptr;
  FStream.reset();
}

std::string TIMPacket::PacketToString() {
  if (ContentSize() > 0) return {};
  return FormatPacketHead(FCmd, &Heads(), 0);
}

TJson TIMPacket::PacketToSuperObject() { return TJson{{"cmd", FCmd}, {"heads", Heads()}}; }

bool TIMPacket::SetWriteContentAsFile(const std::string& AFileName, int64_t offset, int64_t count) {
  try {
    auto f = std::make_unique<TFileStream>(AFileName, TFileStream::TMode::OpenRead);
    // A 1000-byte file with offset 200 and count 0 gives 800. The size is read before the move
    // because f is nil afterwards.
    FWriteContentFileCount = count != 0 ? count : f->Size() - offset;
    FWirteContentFileStream = std::move(f);
  } catch (const std::exception&) {
    return false;
  }
  // Reached only after the file opened, so a failure leaves earlier file settings as they were.
  FWriteContentIsFile = true;
  FWriteContentFile = AFileName;
  FWriteContentFileOffset = offset;
  return true;
}

void TIMPacket::WriteToStream(TSharedMemory& S) {
  std::string content;
  if (FShared) {
    content.assign(FShared->View());
  } else if (FStream) {
    // The whole stream is written whatever its position, which is put back afterwards; a short
    // read shrinks the text to what arrived.
    const int64_t keep = FStream->Position();
    FStream->SetPosition(0);
    content.resize(static_cast<size_t>(FStream->Size()));
    content.resize(FStream->Read(content.data(), content.size()));
    FStream->SetPosition(keep);
  }
  // Exactly 2048 bytes still go out plain.
  if (AutoCompress && static_cast<int64_t>(content.size()) > kAutoCompressMin) {
    content = ZipBest(content);
    SetContentEncodingZip(Heads());
  }
  // The head is formatted after compression, which changes both the length it states and the
  // encoding mark in the heads.
  S.Write(FormatPacketHead(FCmd, &Heads(), static_cast<int64_t>(content.size())));
  S.Write(content);
}

TNetTransactionType TIMPacket::TransactionType() const {
  const std::string t = JsonText(FHeads, "Transaction-Type");
  if (t == "Response") return TNetTransactionType::taResponse;
  if (t == "Request") return TNetTransactionType::taRequest;
  return TNetTransactionType::taNone;
}

void TIMPacket::SetTransactionType(TNetTransactionType v) {
  // taNone is stored as empty text, which TransactionType reads back as taNone.
  Heads()["Transaction-Type"] = v == TNetTransactionType::taRequest    ? "Request"
                                : v == TNetTransactionType::taResponse ? "Response"
                                                                       : "";
}

std::string TIMPacket::TransactionID() const { return JsonText(FHeads, "Transaction-Id"); }

void TIMPacket::SetTransactionID(const std::string& v) { Heads()["Transaction-Id"] = v; }

TJson TIMPacket::TransactionContentObject() const {
  if (!FHeads.is_object()) return {};
  auto it = FHeads.find("TransactionContentObject");
  return it == FHeads.end() ? TJson() : *it;
}

void TIMPacket::SetTransactionContentObject(const TJson& v) { Heads()["TransactionContentObject"] = v; }

}  // namespace corlane
