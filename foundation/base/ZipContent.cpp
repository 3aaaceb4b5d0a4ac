#include "base/ZipContent.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace {
// One deflate state per thread, reset for each stream: setting one up (some 256 KiB of
// tables) costs as much as compressing several kilobytes. A reset state writes the same
// stream as a new one.
struct TDeflater {
  z_stream Stream{};
  bool Ready = false;
  TDeflater() { Ready = deflateInit(&Stream, Z_DEFAULT_COMPRESSION) == Z_OK; }
  ~TDeflater() {
    if (Ready) deflateEnd(&Stream);
  }
  TDeflater(const TDeflater&) = delete;
  TDeflater& operator=(const TDeflater&) = delete;
};
}  // namespace

std::string ZipBytes(std::string_view data) {
  thread_local TDeflater d;
  z_stream& zs = d.Stream;
  if (!d.Ready || deflateReset(&zs) != Z_OK) return {};
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
  // In steps of at most uInt's range, as compress2 does.
  constexpr size_t kStep = std::numeric_limits<uInt>::max();
  size_t inLeft = data.size(), outLeft = out.size();
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_in = zs.avail_out = 0;
  int rc = Z_OK;
  do {
    if (zs.avail_out == 0) {
      zs.avail_out = static_cast<uInt>(std::min(outLeft, kStep));
      outLeft -= zs.avail_out;
    }
    if (zs.avail_in == 0) {
      zs.avail_in = static_cast<uInt>(std::min(inLeft, kStep));
      inLeft -= zs.avail_in;
    }
    rc = deflate(&zs, inLeft > 0 ? Z_NO_FLUSH : Z_FINISH);
  } while (rc == Z_OK);
  if (rc != Z_STREAM_END) return {};
  out.resize(static_cast<size_t>(zs.total_out));
  return out;
}

bool UnzipBytesBounded(std::string_view zipped, int64_t MaxSize, std::string& out) {
  out.clear();
  if (MaxSize < 0) return false;
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zipped.data()));
  zs.avail_in = static_cast<uInt>(zipped.size());
  char block[16384];
  int rc = Z_OK;
  bool ok = false;
  for (;;) {
    zs.next_out = reinterpret_cast<Bytef*>(block);
    zs.avail_out = sizeof(block);
    rc = inflate(&zs, Z_NO_FLUSH);
    size_t got = sizeof(block) - zs.avail_out;
    if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && got > 0)) break;
    if (static_cast<int64_t>(out.size() + got) > MaxSize) break;
    out.append(block, got);
    if (rc == Z_STREAM_END) {
      ok = true;
      break;
    }
    if (got == 0 && zs.avail_in == 0) break;  // truncated stream
  }
  inflateEnd(&zs);
  if (!ok) out.clear();
  return ok;
}
