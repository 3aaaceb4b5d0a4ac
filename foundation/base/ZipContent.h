#pragma once
// zlib streams (RFC 1950) for "Content-Encoding": "ZIP".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/// The zlib stream of data at the library's default level.
std::string ZipBytes(std::string_view data);
/// Inflates one zlib stream into out; false when it is broken, truncated or would pass MaxSize bytes.
bool UnzipBytesBounded(std::string_view zipped, int64_t MaxSize, std::string& out);
