/*
 * Splits, sorts, hashes, converts and encodes strings held as bytes, read as UTF-8 where whole
 * characters matter. The functions keep no state between calls; results come back by value or
 * through the reference passed in. StringHashMod feeds HashLittle with UTF-16LE bytes, made by
 * Utf8ToUtf16 when the text is long or not ASCII. HexToBytes runs each pair through HexToInt, and
 * MimeBase64 wraps the output of Base64Encode.
 */
#include "base/TextUtils.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

// Without a separator in Source the whole text is the head, and Remove then empties Source, so a
// caller can loop until Source is empty. From "a,b,c" with "," and Remove it returns "a" and
// leaves "b,c".
std::string SplitFirst(std::string& Source, std::string_view Separator, bool Remove) {
  // An empty separator counts as not found; find would match it at 0 and the text would never get
  // shorter.
  const size_t at = Separator.empty() ? std::string::npos : Source.find(Separator);
  if (at == std::string::npos) {
    std::string all = Source;
    if (Remove) Source.clear();
    return all;
  }
  std::string head = Source.substr(0, at);
  if (Remove) Source.erase(0, at + Separator.size());
  return head;
}

// Each pass of the main loop reads one item and at most one delimiter after it, so two delimiters
// in a row give an empty item. With a comma, the text a,,"b c" gives a, an empty item and b c.
TStringList DelimitedToStringList(std::string_view Delimiter, std::string_view Text) {
  TStringList out;
  const char delim = Delimiter.empty() ? ',' : Delimiter[0];
  auto isSep = [&](char c) { return c == delim || static_cast<unsigned char>(c) <= ' '; };
  size_t i = 0;
  const size_t n = Text.size();
  // Leading separators are skipped, as the class library's rule does.
  while (i < n && static_cast<unsigned char>(Text[i]) <= ' ' && Text[i] != delim) ++i;
  while (i < n) {
    std::string item;
    if (Text[i] == '"') {
      ++i;
      while (i < n) {
        if (Text[i] == '"') {
          // A doubled quote inside quotes stands for one quote character; a single one ends the
          // quoted part. An unclosed quote runs to the end of the text.
          if (i + 1 < n && Text[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += Text[i++];
      }
      while (i < n && !isSep(Text[i])) item += Text[i++];
    } else {
      while (i < n && !isSep(Text[i])) item += Text[i++];
    }
    out.push_back(item);
    // Blanks after an item, then at most one delimiter, then blanks again.
    while (i < n && static_cast<unsigned char>(Text[i]) <= ' ' && Text[i] != delim) ++i;
    if (i < n && Text[i] == delim) {
      ++i;
      while (i < n && static_cast<unsigned char>(Text[i]) <= ' ' && Text[i] != delim) ++i;
      // A delimiter at the very end still announces an item, so "a," gives "a" and an empty one.
      if (i >= n) out.emplace_back();
    }
  }
  return out;
}

namespace {
int CompareText(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}
}  // namespace

void SortUniqueStrings(TStringList& List) {
  // The sort must be stable: unique keeps the first of each equal run, which is then the spelling
  // that came first in List. The items "b", "A", "a" become "A", "b".
  std::stable_sort(List.begin(), List.end(), [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
  List.erase(
      std::unique(List.begin(), List.end(), [](const std::string& a, const std::string& b) { return CompareText(a, b) == 0; }),
      List.end());
}

void RemoveAllStrings(TStringList& List, std::string_view Text) {
  // Going from the back, an erase moves only items already checked, so none is skipped.
  for (size_t i = List.size(); i-- > 0;)
    if (List[i] == Text) List.erase(List.begin() + static_cast<ptrdiff_t>(i));
}

// lookup3.c, hashlittle, by Bob Jenkins (public domain), byte-wise variant.
namespace {
inline uint32_t rot(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }
inline void mix(uint32_t& a, uint32_t& b, uint32_t& c) {
  a -= c;
  a ^= rot(c, 4);
  c += b;
  b -= a;
  b ^= rot(a, 6);
  a += c;
  c -= b;
  c ^= rot(b, 8);
  b += a;
  a -= c;
  a ^= rot(c, 16);
  c += b;
  b -= a;
  b ^= rot(a, 19);
  a += c;
  c -= b;
  c ^= rot(b, 4);
  b += a;
}
inline void final(uint32_t& a, uint32_t& b, uint32_t& c) {
  c ^= b;
  c -= rot(b, 14);
  a ^= c;
  a -= rot(c, 11);
  b ^= a;
  b -= rot(a, 25);
  c ^= b;
  c -= rot(b, 16);
  a ^= c;
  a -= rot(c, 4);
  b ^= a;
  b -= rot(a, 14);
  c ^= b;
  c -= rot(b, 24);
}
}  // namespace

// Blocks of 12 bytes go through mix, the last 1 to 12 bytes through final; 25 bytes take two
// rounds of mix and leave one byte. Words are put together by shifts, so the result is the same on
// either byte order and key needs no alignment.
uint32_t HashLittle(const void* key, size_t length, uint32_t initval) {
  const auto* k = static_cast<const uint8_t*>(key);
  uint32_t a, b, c;
  a = b = c = 0xdeadbeef + static_cast<uint32_t>(length) + initval;
  // Strictly more than 12, so that a full last block is left for final.
  while (length > 12) {
    a += k[0] + (uint32_t(k[1]) << 8) + (uint32_t(k[2]) << 16) + (uint32_t(k[3]) << 24);
    b += k[4] + (uint32_t(k[5]) << 8) + (uint32_t(k[6]) << 16) + (uint32_t(k[7]) << 24);
    c += k[8] + (uint32_t(k[9]) << 8) + (uint32_t(k[10]) << 16) + (uint32_t(k[11]) << 24);
    mix(a, b, c);
    length -= 12;
    k += 12;
  }
  switch (length) {
    case 12:
      c += uint32_t(k[11]) << 24;
      [[fallthrough]];
    case 11:
      c += uint32_t(k[10]) << 16;
      [[fallthrough]];
    case 10:
      c += uint32_t(k[9]) << 8;
      [[fallthrough]];
    case 9:
      c += k[8];
      [[fallthrough]];
    case 8:
      b += uint32_t(k[7]) << 24;
      [[fallthrough]];
    case 7:
      b += uint32_t(k[6]) << 16;
      [[fallthrough]];
    case 6:
      b += uint32_t(k[5]) << 8;
      [[fallthrough]];
    case 5:
      b += k[4];
      [[fallthrough]];
    case 4:
      a += uint32_t(k[3]) << 24;
      [[fallthrough]];
    case 3:
      a += uint32_t(k[2]) << 16;
      [[fallthrough]];
    case 2:
      a += uint32_t(k[1]) << 8;
      [[fallthrough]];
    case 1:
      a += k[0];
      break;
    case 0:
      return c;
  }
  final(a, b, c);
  return c;
}

// An invalid lead byte or sequence yields one U+FFFD and skips a single byte, so decoding resumes
// at the next byte: a cut-off E2 82 gives two U+FFFD. The valid E2 82 AC gives 20AC.
std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80)
      cp = c;
    else if ((c >> 5) == 0x6)
      len = 2, cp = c & 0x1F;
    else if ((c >> 4) == 0xE)
      len = 3, cp = c & 0x0F;
    else if ((c >> 3) == 0x1E)
      len = 4, cp = c & 0x07;
    else
      len = 0;
    if (len > 1) {
      bool ok = i + len <= s.size();
      for (size_t j = 1; ok && j < len; ++j) {
        const auto cc = static_cast<unsigned char>(s[i + j]);
        if ((cc >> 6) != 0x2)
          ok = false;
        else
          cp = (cp << 6) | (cc & 0x3F);
      }
      // The smallest code point that needs this length; a lower one is an overlong form and is
      // refused, as are surrogates and values above 10FFFF.
      const uint32_t minimum = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
      if (!ok || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        cp = 0xFFFD;
        len = 1;
      }
    } else if (len == 0) {
      cp = 0xFFFD;
      len = 1;
    }
    i += len;
    if (cp >= 0x10000) {
      // Splits the 20 bits left after the subtraction into two halves of ten: 1F600 becomes F600,
      // then D83D and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    // A high surrogate counts only with a low one right after it; both are then consumed as one
    // code point. One standing alone becomes U+FFFD below.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80)
      out += static_cast<char>(cp);
    else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// The stack branch must give the same bytes as the UTF-16 branch, which holds for ASCII, where
// each character is its own code unit with a zero high byte. For a positive N the result lies in 0
// to N - 1.
int32_t StringHashMod(std::string_view Text, int32_t N) {
  if (N <= 0) return 0;
  // Map keys are mostly short ASCII names: their UTF-16LE bytes are made on the stack.
  constexpr size_t kStackChars = 128;
  char stack[2 * kStackChars];
  std::string bytes;
  const char* data = stack;
  size_t size = 0;
  if (Text.size() <= kStackChars &&
      std::all_of(Text.begin(), Text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    for (char c : Text) {
      stack[size++] = c;
      stack[size++] = 0;
    }
  } else {
    const std::u16string w = Utf8ToUtf16(Text);
    bytes.reserve(w.size() * 2);
    for (char16_t c : w) {
      bytes += static_cast<char>(c & 0xFF);
      bytes += static_cast<char>(c >> 8);
    }
    data = bytes.data();
    size = bytes.size();
  }
  const auto h = static_cast<int32_t>(HashLittle(data, size, 0));
  // Widened before negating, as the lowest 32-bit value has no positive counterpart in 32 bits.
  const int64_t absolute = h < 0 ? -static_cast<int64_t>(h) : h;
  return static_cast<int32_t>(absolute % N);
}

int32_t HexToInt(std::string_view Text) {
  uint32_t v = 0;
  for (char c : Text) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else
      throw std::invalid_argument("Error: not a Hex String");
    // Each digit pushes the earlier ones up four bits, so past eight digits only the last eight
    // count: "1F" gives 31, "FFFFFFFF" gives -1.
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  return static_cast<int32_t>(v);
}

std::string HexToBytes(std::string_view Text) {
  std::string out;
  out.reserve(Text.size() / 2);
  for (size_t i = 0; i + 1 < Text.size(); i += 2) out += static_cast<char>(HexToInt(Text.substr(i, 2)) & 0xFF);
  return out;
}

std::string BytesToHex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out(bytes.size() * 2, '\0');
  char* p = out.data();
  for (unsigned char c : bytes) {
    *p++ = digits[c >> 4];
    *p++ = digits[c & 0xF];
  }
  return out;
}

void IncludeBackslash(std::string& Path) {
  if (!Path.empty() && Path.back() != '/') Path += '/';
}

std::string ExtractFileNameNoExt(std::string_view Path) {
  const size_t slash = Path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? Path : Path.substr(slash + 1);
  // Searched after the directory is cut off, so dots in folder names do not count. Only the last
  // extension goes: "a.b/c.tar.gz" gives "c.tar".
  const size_t dot = name.find_last_of('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

std::string TrimString(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

std::string UpperCase(std::string_view s) {
  std::string o(s);
  for (auto& c : o) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return o;
}

std::string LowerCase(std::string_view s) {
  std::string o(s);
  for (auto& c : o) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return o;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool IsDecimalText(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string Base64Encode(std::string_view bytes) {
  // Four characters for every three bytes begun: 5 bytes give 8. The NUL that EVP_EncodeBlock adds
  // falls on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string MimeBase64(std::string_view bytes) {
  const std::string b = Base64Encode(bytes);
  std::string out;
  // The break goes before every line but the first, so the text does not end in CR LF: 80
  // characters give 76, a break and 4.
  for (size_t i = 0; i < b.size(); i += 76) {
    if (i) out += "\r\n";
    out += b.substr(i, 76);
  }
  return out;
}

bool Base64Decode(std::string_view text, std::string& out) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) clean += c;
  if (clean.size() % 4 != 0) return false;
  out.assign(clean.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
  if (n < 0) return false;
  // EVP_DecodeBlock counts padding as zero bytes, so each '=' at the end takes one off: "QQ=="
  // decodes to 3 bytes and keeps 1.
  size_t len = static_cast<size_t>(n);
  if (!clean.empty() && clean.back() == '=') --len;
  if (clean.size() >= 2 && clean[clean.size() - 2] == '=') --len;
  out.resize(len);
  return true;
}
