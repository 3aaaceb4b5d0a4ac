#pragma once
// "FileLoad" answers of the file, picture and update services: an open file's range sent by
// sendfile after the answer's heads, the range checked against the descriptor that is sent.
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/SuperObjectEx.h"

class TIMPacket;
class TSvrNetIoHandler;

/// The longest range one answer carries: the content length a packet can announce.
inline constexpr int64_t kMaxFileLoadBytes = 2147483647;

/// A range of a file of Size bytes, asked as Offset and Bytes (0: to the end).
struct TFileLoadRange {
  int32_t Code = 404;  // 200 or 404
  int64_t Offset = 0;
  int64_t Bytes = 0;
};
/// 404 for a negative Offset or Bytes or an Offset past the end; else 200 with the range cut at
/// the end of the file and at kMaxFileLoadBytes (Offset = Size: 200 with no bytes).
TFileLoadRange CheckFileLoadRange(int64_t Size, int64_t Offset, int64_t Bytes);

/// A file opened for a "FileLoad": Code 200 with Fd and its fstat, 404 (no path, missing, not
/// a regular file) or 505 (there but not readable). Closes Fd when it goes.
class TFileLoadSource {
 public:
  explicit TFileLoadSource(const std::optional<std::string>& Path);
  ~TFileLoadSource();
  TFileLoadSource(const TFileLoadSource&) = delete;
  TFileLoadSource& operator=(const TFileLoadSource&) = delete;
  int32_t Code() const { return FCode; }
  int Fd() const { return FFd; }
  int64_t Size() const { return FStat.st_size; }
  const struct stat& Stat() const { return FStat; }

 private:
  int FFd = -1;
  int32_t FCode = 404;
  struct stat FStat {};
};

/// A 64-bit integer head (a number or decimal text); Def when missing or unreadable.
int64_t JsonInt64(const TJson& Obj, std::string_view Name, int64_t Def = 0);

/// Writes Answer with "RspCode": for a 200 source the range of Request's "Offset" and "Bytes"
/// follows the heads as content (its length announced), under IO's user lock so that nothing
/// is queued between them; otherwise the source's code (or a 404 range) without content.
/// Any thread.
void WriteFileLoadAnswer(TSvrNetIoHandler& IO, TIMPacket& Answer, const TFileLoadSource& Source, const TJson& Request);
/// Writes Answer as it stands, without content. Any thread.
void WriteHeadsOnly(TSvrNetIoHandler& IO, TIMPacket& Answer);
