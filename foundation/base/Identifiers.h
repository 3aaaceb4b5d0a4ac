#pragma once
// GUID texts, millisecond clocks and small integer helpers.
#include <cstdint>
#include <string>

/// A new GUID in braced upper-case registry form (38 characters), from the secure random source.
std::string NewGuidString();
/// n bytes from the secure random source.
std::string SecureRandomBytes(size_t n);

/// 64-bit milliseconds of a monotonic clock; only for differences.
int64_t MillisecondTimestamp();
inline int64_t GetTickMs() { return MillisecondTimestamp(); }
/// Low 32 bits of MillisecondTimestamp minus Start.
uint32_t TickElapsed(uint32_t Start);

/// Value + 1, or StartValue when that passes MaxValue.
int32_t IncWithWrap(int32_t& Value, int32_t StartValue, int32_t MaxValue);
inline int32_t Int64Hi(int64_t v) { return static_cast<int32_t>(static_cast<uint64_t>(v) >> 32); }
inline int32_t Int64Lo(int64_t v) { return static_cast<int32_t>(static_cast<uint64_t>(v) & 0xFFFFFFFFu); }
