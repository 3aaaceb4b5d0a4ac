/*
 * Writes and parses binary frames by hand on top of TWireSocket. SendRecord turns a filled record
 * into head bytes and goes through SendFrame; ReadFrameOf calls ReadFrame repeatedly until the
 * wanted command arrives or the wait ends.
 */
#include "FrameClient.h"

#include "Sockets.h"

namespace {
void PutLE32(int32_t v, std::string& out) {
  // Shifting the unsigned value is well defined for negative numbers too. 258 (0x0102) goes out as
  // the bytes 02 01 00 00.
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}
// The string must hold at least at + 4 bytes; ReadFrame passes a 12-byte header with offsets 0, 4
// and 8.
int32_t GetLE32(const std::string& s, size_t at) {
  uint32_t u = 0;
  // Going through uint8_t keeps a byte above 0x7F from being sign-extended over the higher bytes.
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(static_cast<uint8_t>(s[at + i])) << (8 * i);
  return static_cast<int32_t>(u);
}
}  // namespace

TRef<TSharedMemory> TFrame::HeadStream() const { return TRef<TSharedMemory>::Adopt(NewSharedMemory(Head)); }

std::unique_ptr<TFrameClient> TFrameClient::Connect(int Port, const char* Host) {
  const int fd = ConnectTcp(Port, Host);
  return fd < 0 ? nullptr : std::make_unique<TFrameClient>(fd);
}

bool TFrameClient::SendFrame(int32_t Cmd, const std::string& Head, const std::string& Content) {
  std::string frame;
  frame.reserve(12 + Head.size() + Content.size());
  PutLE32(Cmd, frame);
  PutLE32(static_cast<int32_t>(Head.size()), frame);
  PutLE32(static_cast<int32_t>(Content.size()), frame);
  frame += Head;
  frame += Content;
  return Send(frame);
}

bool TFrameClient::SendRecord(int32_t Cmd, const std::function<void(TSharedMemory&)>& Fill, const std::string& Content) {
  return SendFrame(Cmd, RecordBytes(Fill), Content);
}

std::optional<TFrame> TFrameClient::ReadFrame(int Ms) {
  const int ms = Wait(Ms);
  auto h = Read(12, ms);
  if (!h) return std::nullopt;
  TFrame f;
  f.Cmd = GetLE32(*h, 0);
  const int32_t headLength = GetLE32(*h, 4), contentLength = GetLE32(*h, 8);
  // Tested before the casts to size_t, where a length of -1 would become an enormous read.
  if (headLength < 0 || contentLength < 0) return std::nullopt;
  auto head = Read(static_cast<size_t>(headLength), ms);
  if (!head) return std::nullopt;
  auto content = Read(static_cast<size_t>(contentLength), ms);
  if (!content) return std::nullopt;
  f.Head = std::move(*head);
  f.Content = std::move(*content);
  return f;
}

std::optional<TFrame> TFrameClient::ReadFrameOf(int32_t Cmd, int Ms) {
  return Skip([this](int Left) { return ReadFrame(Left); }, [&](const TFrame& f) { return f.Cmd == Cmd; }, Ms);
}
