#pragma once
// TStreamReader: lines and byte runs read from a stream, which gets its position back at the end.
#include <cstdint>
#include <string>

class TSharedMemory;

class TStreamReader {
 public:
  /// Remembers SrcStream and its position; reading starts there.
  void BeginStreamRead(TSharedMemory* SrcStream);
  /// The next line up to CR LF (without it) and moves past it; empty text when no CR LF follows.
  std::string ReadAnsiLine();
  /// Appends min(Count, unread bytes) to Stream; returns that number.
  int64_t ReadStream(TSharedMemory& Stream, int64_t Count);
  int64_t GetUnReadDataLength() const;
  /// Puts the stream's position back where it was at BeginStreamRead.
  void EndStreamRead();

 private:
  TSharedMemory* FStream = nullptr;
  int64_t FStartPostion = 0;
  int64_t FCurrentPostion = 0;
};
