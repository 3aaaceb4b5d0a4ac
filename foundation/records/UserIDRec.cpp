/*
 * Packs user records into fixed 212-byte slots, joins them and compresses the result as one zlib
 * stream, and does the reverse when reading. Since no count or header is stored, the number of
 * records follows from the inflated length. Empty content stands for no records in both
 * directions.
 */
#include "records/UserIDRec.h"

#include <algorithm>
#include <cstring>

#include "base/ZipContent.h"

namespace {
constexpr size_t kNameSize = 100;

void PutInt(char* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

int32_t GetInt(const char* p) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(static_cast<uint8_t>(p[i])) << (8 * i);
  return static_cast<int32_t>(u);
}

void PutName(char* p, const std::string& name) {
  const size_t n = std::min(name.size(), kNameSize);
  p[0] = static_cast<char>(n);
  std::memcpy(p + 1, name.data(), n);
}

std::string GetName(const char* p) {
  // A length byte above 100 is limited to the field, so the read stays out of the next one.
  const size_t n = std::min<size_t>(static_cast<uint8_t>(p[0]), kNameSize);
  return std::string(p + 1, n);
}
}  // namespace

std::string UserIDRecsToBytes(const TUserIDArrType& Recs) {
  // Filling with zeros first covers unused name bytes and the padding.
  std::string out(Recs.size() * kUserIDRecSize, '\0');
  char* p = out.data();
  for (const TUserIDRec& r : Recs) {
    PutInt(p, r.id);
    PutInt(p + 4, r.sort);
    PutName(p + 8, r.um);
    // 109 is 8 plus the 101 bytes of um; rm ends at 210, and 2 padding bytes complete the 212.
    PutName(p + 109, r.rm);
    p += kUserIDRecSize;
  }
  return out;
}

TUserIDArrType UserIDRecsFromBytes(std::string_view Bytes) {
  TUserIDArrType recs;
  recs.reserve(Bytes.size() / kUserIDRecSize);
  // 500 bytes give two records, and the last 76 are ignored.
  for (size_t at = 0; at + kUserIDRecSize <= Bytes.size(); at += kUserIDRecSize) {
    const char* p = Bytes.data() + at;
    recs.push_back({GetInt(p), GetInt(p + 4), GetName(p + 8), GetName(p + 109)});
  }
  return recs;
}

std::string WriteUserIDRecStream(const TUserIDArrType& Recs) {
  if (Recs.empty()) return {};
  return ZipBytes(UserIDRecsToBytes(Recs));
}

std::string WriteUserIDStream(const std::vector<int32_t>& Ids) {
  TUserIDArrType recs(Ids.size());
  for (size_t i = 0; i < Ids.size(); ++i) recs[i].id = Ids[i];
  return WriteUserIDRecStream(recs);
}

bool ReadUserIDRecStream(std::string_view Zipped, TUserIDArrType& Recs) {
  // Cleared first, so a failed read leaves no old records behind.
  Recs.clear();
  if (Zipped.empty()) return true;
  std::string bytes;
  if (!UnzipBytesBounded(Zipped, kMaxUserIDStream, bytes)) return false;
  Recs = UserIDRecsFromBytes(bytes);
  return true;
}
