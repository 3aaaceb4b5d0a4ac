/*
 * Builds the answer packets for administration requests from the request being answered. E and J
 * answers repeat the command and the heads after EchoedHeads has dropped the secret ones; N
 * answers and responses start from empty heads and take the session through CopyRequestSession.
 * MakeStreamResponse picks plain or zipped content by size, and MakeRefusal turns a refusal text
 * into the form that belongs to the answer kind.
 */
#include "AnswerForms.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "packet/IMHeads.h"
#include "sys/SharedMemory.h"

namespace {
TRef<TIMPacket> NewPacket() { return TRef<TIMPacket>::Adopt(new TIMPacket(true)); }

TJson RequestHeads(TIMPacket* Request) {
  const TJson* h = Request->HeadsObject();
  return h ? *h : NewJsonObject();
}

/// The request's heads as answers echo them: never a password or password digest.
TJson EchoedHeads(TIMPacket* Request) {
  TJson h = RequestHeads(Request);
  // erase returns the following element, so the iterator is advanced by hand only when a head is
  // kept.
  for (auto it = h.begin(); it != h.end();) {
    if (IsSecretHead(it.key()))
      it = h.erase(it);
    else
      ++it;
  }
  return h;
}
}  // namespace

bool IsSecretHead(std::string_view Name) {
  // Entries must be in lower case: just the head's name is folded, so "PW" matches "pw", and an
  // upper-case entry would match nothing.
  static constexpr std::string_view kSecret[] = {"password", "ps", "oldps", "newps", "msnps", "pw"};
  for (std::string_view k : kSecret)
    if (Name.size() == k.size() && std::equal(Name.begin(), Name.end(), k.begin(),
                                              [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
      return true;
  return false;
}

std::string ZipFast(std::string_view Bytes) {
  // compressBound gives the worst-case size; compress2 then sets size to the bytes really written,
  // and resize cuts off the rest.
  uLongf size = compressBound(static_cast<uLong>(Bytes.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(Bytes.data()),
                static_cast<uLong>(Bytes.size()), Z_BEST_SPEED) != Z_OK)
    throw std::runtime_error("zlib compress failed");
  out.resize(size);
  return out;
}

TRef<TIMPacket> MakeEAnswer(TIMPacket* Request, const TJson& Result) {
  auto p = NewPacket();
  p->SetCmd(Request->Cmd());
  TJson h = EchoedHeads(Request);
  // Set after the echo, so it replaces a "result" head that the request may have carried.
  h["result"] = Result;
  p->SetHeads(std::move(h));
  return p;
}

TRef<TIMPacket> MakeNAnswer(TIMPacket* Request, const std::string& Result) {
  auto p = NewPacket();
  p->SetCmd("");
  TJson h = NewJsonObject();
  CopyRequestSession(RequestHeads(Request), h);
  h["result"] = Result;
  p->SetHeads(std::move(h));
  return p;
}

TRef<TIMPacket> MakeResponse(TIMPacket* Request, int32_t ResponseNo, std::string_view Bytes) {
  auto p = NewPacket();
  p->SetCmd("Response");
  TJson h = NewJsonObject();
  h["ResponseNo"] = ResponseNo;
  CopyRequestSession(RequestHeads(Request), h);
  p->SetHeads(std::move(h));
  // A request sent as a transaction gets its id back, which ties the response to it; for other
  // types the id and type stay unset here.
  if (Request->TransatcionType() == TNetTransactionType::taRequest) {
    p->SetTransactionID(Request->TransactionID());
    p->SetTransatcionType(TNetTransactionType::taResponse);
  }
  if (!Bytes.empty()) p->Content()->Write(Bytes);
  return p;
}

TRef<TIMPacket> MakeZipResponse(TIMPacket* Request, int32_t ResponseNo, std::string_view Bytes) {
  // Empty content stays unzipped and without the encoding mark.
  if (Bytes.empty()) return MakeResponse(Request, ResponseNo);
  auto p = MakeResponse(Request, ResponseNo, ZipFast(Bytes));
  SetContentEncodingZip(p->Heads());
  return p;
}

TRef<TIMPacket> MakeStreamResponse(TIMPacket* Request, std::string_view Bytes) {
  return Bytes.size() <= kPlainStreamLimit ? MakeResponse(Request, 200, Bytes) : MakeZipResponse(Request, 200, Bytes);
}

TRef<TIMPacket> MakeJAnswer(TIMPacket* Request, const TJson* Object) {
  auto p = NewPacket();
  p->SetCmd(Request->Cmd());
  p->SetHeads(EchoedHeads(Request));
  if (Request->HasContent() && Request->GetContentSize() > 0) p->Content()->Write(Request->Content()->View());
  // Written after the request's own content, when there is some.
  if (Object) p->Content()->Write(JsonToAscii(*Object));
  return p;
}

TRef<TIMPacket> MakeRefusal(TAnswerKind Kind, TIMPacket* Request, const std::string& Text) {
  switch (Kind) {
    case TAnswerKind::E:
      return MakeEAnswer(Request, Text);
    case TAnswerKind::N:
      return MakeNAnswer(Request, Text);
    case TAnswerKind::S:
    case TAnswerKind::L:
      // These kinds do not carry the text; the refusal shows as ResponseNo -1.
      return MakeResponse(Request, -1);
    case TAnswerKind::J: {
      auto p = MakeJAnswer(Request, nullptr);
      p->Heads()["result"] = Text;
      return p;
    }
    case TAnswerKind::None:
      break;
  }
  // Kind None has no answer form and gives an empty reference.
  return {};
}
