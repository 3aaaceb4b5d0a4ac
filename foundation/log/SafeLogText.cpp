/*
 * The text is walked once: runs of printable ASCII are copied whole, and at every other position
 * Utf8Length tells a complete character from a stray byte. MaxBytes counts input bytes, so escapes
 * can make the result longer than that.
 */
#include "log/SafeLogText.h"

#include <cstdint>

namespace {
constexpr char kHex[] = "0123456789ABCDEF";

void AppendEscaped(std::string& out, const char* prefix, uint8_t v) {
  out += prefix;
  out += kHex[v >> 4];
  out += kHex[v & 0xF];
}

// Length of the valid UTF-8 sequence at s (1..4), or 0 when the bytes there are not one
// (stray continuation, overlong form, surrogate, above U+10FFFF, truncated).
size_t Utf8Length(std::string_view s, size_t i, uint32_t& cp) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[i + k]); };
  const uint8_t c = b(0);
  size_t n;
  // min is the smallest code point that needs n bytes, so a lower result is overlong: E0 80 AF
  // decodes to 0x2F, below 0x800, and is refused.
  uint32_t min;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Checked before the continuation bytes are read, so b(k) stays inside the view.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}
}  // namespace

std::string SafeLogText(std::string_view Text, size_t MaxBytes) {
  std::string out;
  out.reserve(Text.size() < MaxBytes ? Text.size() : MaxBytes);
  const size_t limit = Text.size() < MaxBytes ? Text.size() : MaxBytes;
  size_t i = 0;
  while (i < Text.size()) {
    // Printable ASCII other than the backslash stays as it is: taken as one run.
    size_t run = i;
    while (run < limit && Text[run] >= 0x20 && Text[run] < 0x7F && Text[run] != '\\') ++run;
    if (run > i) {
      out.append(Text.substr(i, run - i));
      i = run;
      continue;
    }
    uint32_t cp = 0;
    size_t n = Utf8Length(Text, i, cp);
    // A character that would cross the limit is dropped whole: with MaxBytes 4, "abc" and a
    // two-byte character give 3 + 2 > 4, so the result is "abc...(5 bytes)".
    if (i + (n ? n : 1) > MaxBytes) break;
    if (n == 0) {
      AppendEscaped(out, "\\x", static_cast<uint8_t>(Text[i]));
      n = 1;
    } else if (cp < 0x20 || cp == 0x7F) {
      AppendEscaped(out, "\\x", static_cast<uint8_t>(cp));
    } else if (cp >= 0x80 && cp <= 0x9F) {
      AppendEscaped(out, "\\u00", static_cast<uint8_t>(cp));
    } else if (cp == '\\') {
      out += "\\\\";
    } else {
      out.append(Text.substr(i, n));
    }
    i += n;
  }
  if (i < Text.size()) out += "...(" + std::to_string(Text.size()) + " bytes)";
  return out;
}
