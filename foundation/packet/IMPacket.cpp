/*
 * Keeps a text packet: a command, JSON heads and an optional content stream, shared by reference
 * count. Heads set from plain text stay as text until something needs the tree; BuildHeads then
 * parses them once, even with several readers. Writers go through Heads(), which builds the tree
 * and drops the text, so they need the packet to themselves. Compression swaps the content stream
 * and records its form in the Content-Encoding head.
 */
#include "packet/IMPacket.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/ZipContent.h"
#include "log/SysLog.h"
#include "net/SmallBlockCache.h"
#include "packet/HeadsInPlace.h"
#include "packet/IMHeads.h"
#include "packet/IMServerPacketIO.h"
#include "sys/SharedMemory.h"

void* TIMPacket::operator new(size_t Size) { return TakeSmallBlock(Size); }

void TIMPacket::operator delete(void* Packet, size_t Size) { GiveSmallBlock(Packet, Size); }

TIMPacket::TIMPacket(bool ContentCreate) {
  if (ContentCreate) FContent = new TSharedMemory();
}

TIMPacket::~TIMPacket() {
  int32_t n = FRefCnt.load();
  // Release stores -1 just before deleting, and 0 is accepted too; a positive count means the
  // packet is being deleted while still referenced.
  if (n != 0 && n != -1) {
    std::fprintf(stderr, "TIMPacket.BeforeDestruction FrefCnt<>0 and FrefCnt<>-1\n");
    std::abort();
  }
  ResetContent();
}

TIMPacket* TIMPacket::AddRef() {
  FRefCnt.fetch_add(1, std::memory_order_relaxed);
  return this;
}

int32_t TIMPacket::Release() {
  int32_t n = FRefCnt.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (n == 0) {
    FRefCnt.store(-1);
    try {
      delete this;
    } catch (...) {
    }
  } else if (n < 0) {
    std::fprintf(stderr, "TIMPacket.Release below zero\n");
    std::abort();
  }
  return n;
}

std::string TIMPacket::IOTag() const {
  // A stored tag wins over the handler's Guid; with neither, the result is empty.
  if (FIOTag.empty() && FIOHandler) return FIOHandler->Guid();
  return FIOTag;
}

TSharedMemory* TIMPacket::Content() {
  if (!FContent) FContent = new TSharedMemory();
  return FContent;
}

void TIMPacket::SetContent(TSharedMemory* stream) {
  if (stream == FContent) return;
  ResetContent();
  FContent = stream;
}

int32_t TIMPacket::GetContentSize() const { return FContent ? static_cast<int32_t>(FContent->Size()) : 0; }

void TIMPacket::ResetContent() {
  if (auto* c = FContent) {
    // Cleared before the Release so that the member never points at a stream already given up.
    FContent = nullptr;
    c->Release();
  }
}

// The caller gets a reference of its own to release. Unlike Content(), this creates no stream when
// there is none.
TSharedMemory* TIMPacket::IOUserContent() { return FContent ? FContent->AddRef() : nullptr; }

void TIMPacket::BuildHeads() const {
  // The acquire pairs with the release store at the end, so a thread that sees false here also
  // sees the finished tree.
  if (!FHeadsPending.load(std::memory_order_acquire)) return;
  static std::mutex locks[16];
  // Readers of one packet always pick the same lock, while different packets may share one and
  // merely wait. With an alignment of 16, address 0x1230 picks lock 3.
  std::lock_guard g(locks[reinterpret_cast<uintptr_t>(this) / alignof(TIMPacket) % 16]);
  if (!FHeadsPending.load(std::memory_order_relaxed)) return;
  FHeads = ParseJson(FHeadsText);
  if (!FHeads.is_object()) FHeads = TJson::object();  // plain heads text is always an object
  FHeadsPending.store(false, std::memory_order_release);
}

TJson& TIMPacket::Heads() {
  BuildHeads();
  // The tree may change from here on, which would leave the text outdated. HeadsAsString comes
  // through here too, so writing a packet out also counts as a writer.
  FHeadsText.clear();  // a writer owns the packet
  if (!FHeads.is_object()) FHeads = TJson::object();
  return FHeads;
}

const TJson* TIMPacket::HeadsObject() const {
  BuildHeads();
  return FHeads.is_object() ? &FHeads : nullptr;
}

void TIMPacket::SetHeadsText(std::string_view text) {
  FHeads = TJson();
  // Only text that passes this check may stay pending, since the in-place reads rely on it. Other
  // text is parsed at once, and a result that is not an object leaves the heads null.
  if (PlainHeadsText(text)) {
    FHeadsText.assign(text);
    FHeadsPending.store(true, std::memory_order_release);
    return;
  }
  FHeadsPending.store(false, std::memory_order_relaxed);
  FHeadsText.clear();
  TJson v = ParseJson(text);
  if (v.is_object()) FHeads = std::move(v);
}

void TIMPacket::SetHeads(TJson heads) {
  FHeadsPending.store(false, std::memory_order_relaxed);
  FHeadsText.clear();
  FHeads = heads.is_object() ? std::move(heads) : TJson();
}

std::string TIMPacket::HeadsAsString() { return JsonToAscii(Heads()); }

void TIMPacket::CompressContent(int64_t MinCompressSize) {
  // The limit itself is compressed: with MinCompressSize 1024, 1023 bytes stay plain and 1024 are
  // zipped.
  if (!FContent || FContent->Size() == 0 || FContent->Size() < MinCompressSize) return;
  std::string z = ZipBytes(FContent->View());
  SetContent(NewSharedMemory(z));
  SetContentEncodingZip(Heads());
}

bool TIMPacket::CompressCheckWhenRead(int64_t MaxSize) {
  // Answers from the text when the head is absent, sparing the parse for packets that are merely
  // passed on.
  if (FHeadsPending.load(std::memory_order_acquire) && !HeadInPlaceFound(FHeadsText, kHeadContentEncoding)) return true;
  BuildHeads();
  if (!FHeads.is_object()) return true;
  auto it = FHeads.find(kHeadContentEncoding);
  if (it == FHeads.end() || !it->is_string() || it->get_ref<const std::string&>() != "ZIP") return true;
  std::string plain;
  // Failure, including a result beyond MaxSize, returns before anything is changed. On success the
  // head is blanked, so a second call does not unzip plain bytes.
  if (FContent && FContent->Size() > 0 && !UnzipBytesBounded(FContent->View(), MaxSize, plain)) return false;
  *it = "";
  if (FContent) {
    SetContent(NewSharedMemory(plain));
  }
  return true;
}

std::string TIMPacket::PacketToString() {
  // This form always states length 0, so a packet with content yields an empty string;
  // WriteToStream handles both.
  if (GetContentSize() != 0) return {};
  std::string s = FCmd;
  s += " 0\r\n";
  s += HeadsAsString();
  s += "\r\n";
  return s;
}

void TIMPacket::WriteToStream(TSharedMemory& s) {
  std::string head = FCmd;
  head += ' ';
  // Only the content length is stated, and the heads end at the line break: five content bytes
  // under command "Ping" start with "Ping 5".
  head += std::to_string(GetContentSize());
  head += "\r\n";
  head += HeadsAsString();
  head += "\r\n";
  s.Write(head);
  if (FContent && FContent->Size() > 0) s.Write(FContent->Memory(), static_cast<size_t>(FContent->Size()));
}

TNetTransactionType TIMPacket::TransatcionType() const {
  BuildHeads();
  if (!FHeads.is_object()) return TNetTransactionType::taNone;
  std::string v = JsonText(FHeads, "Transaction-Type");
  if (v == "Response") return TNetTransactionType::taResponse;
  if (v == "Request") return TNetTransactionType::taRequest;
  return TNetTransactionType::taNone;
}

void TIMPacket::SetTransatcionType(TNetTransactionType v) {
  // taNone is stored as empty text, which TransatcionType reads back as taNone.
  const char* text = v == TNetTransactionType::taRequest ? "Request" : v == TNetTransactionType::taResponse ? "Response" : "";
  Heads()["Transaction-Type"] = text;
}

std::string TIMPacket::TransactionID() const {
  BuildHeads();
  return FHeads.is_object() ? JsonText(FHeads, "Transaction-Id") : std::string();
}

void TIMPacket::SetTransactionID(const std::string& v) { Heads()["Transaction-Id"] = v; }

TJson TIMPacket::TransactionContentObject() const {
  BuildHeads();
  if (!FHeads.is_object()) return TJson();
  auto it = FHeads.find("TransactionContentObject");
  // Returns a copy, so changing it does not alter the packet; a value that is not an object reads
  // as null.
  return it != FHeads.end() && it->is_object() ? *it : TJson();
}

void TIMPacket::SetTransactionContentObject(const TJson& v) { Heads()["TransactionContentObject"] = v; }
