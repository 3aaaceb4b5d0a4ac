#pragma once
// TJsonCursor: the steps the quick JSON reader and the heads scanner share, over one text:
// blanks, single characters, the three literals, strings of printable ASCII with their
// escapes, and integers. Each step moves past what it took; a failed step may leave the cursor
// anywhere, and the caller gives up.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TJsonCursor {
 public:
  TJsonCursor(const char* Pos, const char* End) : FPos(Pos), FEnd(End) {}
  explicit TJsonCursor(std::string_view Text) : FPos(Text.data()), FEnd(Text.data() + Text.size()) {}

  const char* Pos() const { return FPos; }
  bool AtEnd() const { return FPos == FEnd; }

  void SkipSpace() {
    while (FPos < FEnd && (*FPos == ' ' || *FPos == '\t' || *FPos == '\n' || *FPos == '\r')) ++FPos;
  }

  bool Take(char c) {
    if (FPos == FEnd || *FPos != c) return false;
    ++FPos;
    return true;
  }

  bool Literal(std::string_view Word) {
    if (static_cast<size_t>(FEnd - FPos) < Word.size() || std::string_view(FPos, Word.size()) != Word) return false;
    FPos += Word.size();
    return true;
  }

  /// A string at its opening quote: printable ASCII and escapes only (raw bytes from 0x80 up are
  /// left to the full parser, which checks their UTF-8). Its text goes to Out when given;
  /// Escaped is set when it held an escape.
  bool String(std::string* Out, bool& Escaped) {
    if (!Take('"')) return false;
    for (;;) {
      const char* run = FPos;
      while (FPos < FEnd && *FPos != '"' && *FPos != '\\' && static_cast<unsigned char>(*FPos) >= 0x20 &&
             static_cast<unsigned char>(*FPos) < 0x80)
        ++FPos;
      if (Out) Out->append(run, static_cast<size_t>(FPos - run));
      if (FPos == FEnd) return false;
      if (*FPos == '"') {
        ++FPos;
        return true;
      }
      if (*FPos != '\\') return false;
      ++FPos;
      Escaped = true;
      if (!Escape(Out)) return false;
    }
  }

  /// An integer as the full parser keeps it whole: an optional '-', no leading zero, at most 18
  /// digits when negative and 19 otherwise, no fraction or exponent after it.
  bool Integer(bool& Negative, uint64_t& Magnitude) {
    Negative = Take('-');
    const char* first = FPos;
    Magnitude = 0;
    while (FPos < FEnd && *FPos >= '0' && *FPos <= '9') Magnitude = Magnitude * 10 + static_cast<uint64_t>(*FPos++ - '0');
    const size_t digits = static_cast<size_t>(FPos - first);
    if (digits == 0 || (digits > 1 && *first == '0') || digits > (Negative ? 18u : 19u)) return false;
    return !(FPos < FEnd && (*FPos == '.' || *FPos == 'e' || *FPos == 'E'));
  }

  /// The four hex digits of a \u escape at Pos (advanced past them); false on a non-digit or the end.
  static bool Hex4(const char*& Pos, const char* End, uint32_t& Code) {
    if (End - Pos < 4) return false;
    Code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = *Pos++;
      Code <<= 4;
      if (c >= '0' && c <= '9')
        Code |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        Code |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        Code |= static_cast<uint32_t>(c - 'A' + 10);
      else
        return false;
    }
    return true;
  }

 protected:
  const char* FPos;
  const char* FEnd;

 private:
  // The escape after a backslash; its character goes to Out (UTF-8) when given. A lone or
  // reversed surrogate half fails.
  bool Escape(std::string* Out) {
    if (FPos == FEnd) return false;
    char plain = 0;
    switch (*FPos++) {
      case '"':
        plain = '"';
        break;
      case '\\':
        plain = '\\';
        break;
      case '/':
        plain = '/';
        break;
      case 'b':
        plain = '\b';
        break;
      case 'f':
        plain = '\f';
        break;
      case 'n':
        plain = '\n';
        break;
      case 'r':
        plain = '\r';
        break;
      case 't':
        plain = '\t';
        break;
      case 'u': {
        uint32_t code = 0;
        if (!Hex4(FPos, FEnd, code)) return false;
        if (code >= 0xDC00 && code <= 0xDFFF) return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
          uint32_t low = 0;
          if (!Take('\\') || !Take('u') || !Hex4(FPos, FEnd, low) || low < 0xDC00 || low > 0xDFFF) return false;
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        if (Out) PutUtf8(*Out, code);
        return true;
      }
      default:
        return false;
    }
    if (Out) *Out += plain;
    return true;
  }

  static void PutUtf8(std::string& Out, uint32_t Code) {
    if (Code < 0x80) {
      Out += static_cast<char>(Code);
    } else if (Code < 0x800) {
      Out += static_cast<char>(0xC0 | (Code >> 6));
      Out += static_cast<char>(0x80 | (Code & 0x3F));
    } else if (Code < 0x10000) {
      Out += static_cast<char>(0xE0 | (Code >> 12));
      Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
      Out += static_cast<char>(0x80 | (Code & 0x3F));
    } else {
      Out += static_cast<char>(0xF0 | (Code >> 18));
      Out += static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
      Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
      Out += static_cast<char>(0x80 | (Code & 0x3F));
    }
  }
};
