#pragma once
// TUserIDRec: the fixed 212-byte user record, and the user-record stream (records back to
// back, no header, one zlib stream) that carries arrays of them between console and server.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TUserIDRec {
  int32_t id = 0;
  int32_t sort = 0;
  std::string um;  // login name, at most 100 bytes on the wire
  std::string rm;  // full name, at most 100 bytes on the wire
};
using TUserIDArrType = std::vector<TUserIDRec>;

/// Bytes of one record on the wire: id, sort, um (length byte + 100), rm (length byte + 100), 2 padding.
constexpr size_t kUserIDRecSize = 212;
/// A stream never inflates past this.
constexpr int64_t kMaxUserIDStream = 64 * 1024 * 1024;

/// The records back to back (little-endian; names cut at 100 bytes, unused bytes zero).
std::string UserIDRecsToBytes(const TUserIDArrType& Recs);
/// The whole records of Bytes; a trailing remainder shorter than a record is ignored.
TUserIDArrType UserIDRecsFromBytes(std::string_view Bytes);
/// The zlib stream (default level) of the records; empty for no records.
std::string WriteUserIDRecStream(const TUserIDArrType& Recs);
/// One record per id, only id set.
std::string WriteUserIDStream(const std::vector<int32_t>& Ids);
/// Inflates a stream (at most kMaxUserIDStream bytes) and reads its records. Empty content is
/// no records. False when the content is not a zlib stream or inflates too far.
bool ReadUserIDRecStream(std::string_view Zipped, TUserIDArrType& Recs);
