/*
 * Walks the text one character at a time, checking the lead byte, the bytes that follow and the
 * decoded value.
 */
#include "msg/Utf8Text.h"

#include <cstdint>

bool IsValidUtf8(std::string_view Text) {
  const auto* p = reinterpret_cast<const uint8_t*>(Text.data());
  const auto* end = p + Text.size();
  while (p < end) {
    const uint8_t c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int n;
    uint32_t cp;
    // C0 and C1 are left out because they could only begin overlong forms.
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // Keeps the loop below inside the text: E2 82 at the end has 2 bytes where 3 are needed.
    if (end - p <= n) return false;
    for (int i = 1; i <= n; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
    p += n + 1;
  }
  return true;
}
