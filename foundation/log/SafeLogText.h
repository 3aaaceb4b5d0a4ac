#pragma once
// SafeLogText: outside text (a client's command, name or head) made fit for a log line.
#include <cstddef>
#include <string>
#include <string_view>

/// Bytes of outside text kept by default; the rest is cut and counted.
inline constexpr size_t kSafeLogTextMax = 256;

/// Text as it may stand in a log line: valid UTF-8 without control characters. C0 controls,
/// DEL and each byte that is not part of valid UTF-8 become "\xNN", C1 controls "\u00NN" and
/// a backslash "\\". At most MaxBytes of Text are kept, never cut inside a character; a cut
/// ends with "...(N bytes)", N the size of the whole text. Any thread.
std::string SafeLogText(std::string_view Text, size_t MaxBytes = kSafeLogTextMax);
