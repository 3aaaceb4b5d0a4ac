#include "base/ZipContent.h"

#include <zlib.h>

#include <algorithm>

std::string ZipBytes(std::string_view data) {
  uLongf bound = compressBound(static_cast<uLong>(data.size()));
  std::string out(bound, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &bound, reinterpret_cast<const Bytef*>(data.data()),
                static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
    return {};
  out.resize(bound);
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
