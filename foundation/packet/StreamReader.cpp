/*
 * Reads lines and counted bytes from a stream through its own cursor, which starts at the stream's
 * position; EndStreamRead restores that position and detaches.
 */
#include "packet/StreamReader.h"

#include <algorithm>
#include <cstring>

#include "sys/SharedMemory.h"

void TStreamReader::BeginStreamRead(TSharedMemory* SrcStream) {
  FStream = SrcStream;
  FStartPostion = FCurrentPostion = SrcStream ? SrcStream->Position() : 0;
}

std::string TStreamReader::ReadAnsiLine() {
  if (!FStream) return {};
  const char* base = reinterpret_cast<const char*>(FStream->Memory());
  int64_t size = FStream->Size();
  for (int64_t at = FCurrentPostion; at < size;) {
    const char* lf = static_cast<const char*>(std::memchr(base + at, '\n', static_cast<size_t>(size - at)));
    if (!lf) break;
    int64_t pos = lf - base;
    // At the cursor itself the byte before belongs to an earlier line or lies outside the memory,
    // so it is not examined.
    if (pos > FCurrentPostion && base[pos - 1] == '\r') {
      std::string line(base + FCurrentPostion, static_cast<size_t>(pos - 1 - FCurrentPostion));
      FCurrentPostion = pos + 1;
      return line;
    }
    at = pos + 1;
  }
  // The cursor stays put when no CR LF follows; callers cannot tell this from an empty line by the
  // result.
  return {};
}

int64_t TStreamReader::ReadStream(TSharedMemory& Stream, int64_t Count) {
  // Clamps to what is left: asking 10 with 4 unread copies 4, and a negative Count copies nothing.
  int64_t n = std::min(std::max<int64_t>(Count, 0), GetUnReadDataLength());
  if (n > 0) {
    Stream.Write(FStream->Memory() + FCurrentPostion, static_cast<size_t>(n));
    FCurrentPostion += n;
  }
  return n;
}

int64_t TStreamReader::GetUnReadDataLength() const {
  return FStream ? std::max<int64_t>(FStream->Size() - FCurrentPostion, 0) : 0;
}

void TStreamReader::EndStreamRead() {
  if (FStream) FStream->SetPosition(FStartPostion);
  FStream = nullptr;
}
