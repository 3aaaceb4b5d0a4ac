/*
 * Answers a request for part of a file. The path is opened once and the descriptor's own fstat
 * gives the size, so the range is cut against the very file that is sent. A source that did not
 * open passes its code on, and the answer then consists of heads alone.
 */
#include "service_base/FileLoadAnswer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "net/SvrNetIoHandler.h"
#include "net/UserLock.h"
#include "packet/IMPacket.h"
#include "packet/PacketHeadLine.h"

TFileLoadRange CheckFileLoadRange(int64_t Size, int64_t Offset, int64_t Bytes) {
  TFileLoadRange r;
  if (Offset < 0 || Bytes < 0 || Offset > Size) return r;
  const int64_t left = Size - Offset;
  r.Code = 200;
  r.Offset = Offset;
  // With Size 1000 and Offset 900, Bytes 0 and Bytes 500 both give 100; a longer file is cut at
  // the cap and needs a further request.
  r.Bytes = std::min({Bytes == 0 ? left : Bytes, left, kMaxFileLoadBytes});
  return r;
}

TFileLoadSource::TFileLoadSource(const std::optional<std::string>& Path) {
  if (!Path || Path->empty()) return;
  FFd = ::open(Path->c_str(), O_RDONLY | O_CLOEXEC);
  if (FFd < 0) {
    FCode = errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG || errno == ELOOP ? 404 : 505;
    return;
  }
  // Opening a directory read-only succeeds, so the type is tested here; FCode is still 404 at this
  // point.
  if (::fstat(FFd, &FStat) != 0 || !S_ISREG(FStat.st_mode)) {
    ::close(FFd);
    FFd = -1;
    return;
  }
  FCode = 200;
}

TFileLoadSource::~TFileLoadSource() {
  if (FFd >= 0) ::close(FFd);
}

int64_t JsonInt64(const TJson& Obj, std::string_view Name, int64_t Def) {
  if (!Obj.is_object()) return Def;
  auto it = Obj.find(Name);
  if (it == Obj.end() || it->is_null()) return Def;
  if (it->is_number_integer()) return it->get<int64_t>();
  if (it->is_number_unsigned()) {
    const uint64_t u = it->get<uint64_t>();
    return u > static_cast<uint64_t>(INT64_MAX) ? Def : static_cast<int64_t>(u);
  }
  if (it->is_number_float()) {
    const double d = it->get<double>();
    // The bounds lie just inside the 64-bit range, which keeps the cast defined; NaN fails both
    // comparisons and gives Def.
    return d >= -9.2e18 && d <= 9.2e18 ? static_cast<int64_t>(d) : Def;
  }
  if (it->is_string()) {
    const std::string& s = it->get_ref<const std::string&>();
    int64_t v = 0;
    const char* b = s.data();
    if (!s.empty() && *b == '+') ++b;
    auto [p, ec] = std::from_chars(b, s.data() + s.size(), v);
    // The whole text must be consumed: "12abc" stops at the "a" and gives Def.
    return ec == std::errc() && p == s.data() + s.size() ? v : Def;
  }
  return Def;
}

void WriteHeadsOnly(TSvrNetIoHandler& IO, TIMPacket& Answer) { IO.WriteStr(FormatPacketHead(Answer.Cmd(), &Answer.Heads(), 0)); }

void WriteFileLoadAnswer(TSvrNetIoHandler& IO, TIMPacket& Answer, const TFileLoadSource& Source, const TJson& Request) {
  TFileLoadRange range;
  range.Code = Source.Code();
  if (Source.Code() == 200)
    range = CheckFileLoadRange(Source.Size(), JsonInt64(Request, "Offset", 0), JsonInt64(Request, "Bytes", 0));
  Answer.Heads()["RspCode"] = range.Code;
  if (range.Code != 200 || range.Bytes == 0) {
    WriteHeadsOnly(IO, Answer);
    return;
  }
  TUserLock<TIoSession> hold(IO);
  // The heads go first because they announce range.Bytes; if they cannot be queued, no content
  // follows.
  if (IO.WriteStr(FormatPacketHead(Answer.Cmd(), &Answer.Heads(), range.Bytes)) &&
      !IO.WriteFileHandle(Source.Fd(), range.Offset, range.Bytes))
    IO.Close();  // the heads promised bytes that cannot follow
}
