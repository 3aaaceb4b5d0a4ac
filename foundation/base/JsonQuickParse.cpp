#include "base/JsonQuickParse.h"

#include <cstdint>
#include <string>

bool ReadJsonHex4(const char*& Pos, const char* End, uint32_t& Code) {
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

namespace {

class TQuickReader {
 public:
  explicit TQuickReader(std::string_view Text) : FPos(Text.data()), FEnd(Text.data() + Text.size()) {}

  bool Whole(TJson& Out) {
    SkipSpace();
    if (!Value(Out, 0)) return false;
    SkipSpace();
    return FPos == FEnd;
  }

 private:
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

  bool Value(TJson& Out, int Depth) {
    if (FPos == FEnd) return false;
    switch (*FPos) {
      case '{':
        return Depth + 1 < kMaxJsonDepth && Object(Out, Depth + 1);
      case '[':
        return Depth + 1 < kMaxJsonDepth && Array(Out, Depth + 1);
      case '"': {
        std::string s;
        if (!String(s)) return false;
        Out = std::move(s);
        return true;
      }
      case 't':
        Out = true;
        return Literal("true");
      case 'f':
        Out = false;
        return Literal("false");
      case 'n':
        Out = nullptr;
        return Literal("null");
      default:
        return Number(Out);
    }
  }

  bool Object(TJson& Out, int Depth) {
    ++FPos;  // '{'
    Out = TJson::object();
    SkipSpace();
    if (Take('}')) return true;
    for (;;) {
      std::string key;
      if (!String(key)) return false;
      SkipSpace();
      if (!Take(':')) return false;
      SkipSpace();
      TJson v;
      if (!Value(v, Depth)) return false;
      Out[std::move(key)] = std::move(v);  // a repeated key keeps its place and takes the last value
      SkipSpace();
      if (Take('}')) return true;
      if (!Take(',')) return false;
      SkipSpace();
    }
  }

  bool Array(TJson& Out, int Depth) {
    ++FPos;  // '['
    Out = TJson::array();
    SkipSpace();
    if (Take(']')) return true;
    for (;;) {
      TJson v;
      if (!Value(v, Depth)) return false;
      Out.push_back(std::move(v));
      SkipSpace();
      if (Take(']')) return true;
      if (!Take(',')) return false;
      SkipSpace();
    }
  }

  bool Hex4(uint32_t& Code) { return ReadJsonHex4(FPos, FEnd, Code); }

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

  bool Escape(std::string& Out) {
    if (FPos == FEnd) return false;
    switch (*FPos++) {
      case '"':
        Out += '"';
        return true;
      case '\\':
        Out += '\\';
        return true;
      case '/':
        Out += '/';
        return true;
      case 'b':
        Out += '\b';
        return true;
      case 'f':
        Out += '\f';
        return true;
      case 'n':
        Out += '\n';
        return true;
      case 'r':
        Out += '\r';
        return true;
      case 't':
        Out += '\t';
        return true;
      case 'u': {
        uint32_t code = 0;
        if (!Hex4(code)) return false;
        if (code >= 0xDC00 && code <= 0xDFFF) return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
          uint32_t low = 0;
          if (!Take('\\') || !Take('u') || !Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        PutUtf8(Out, code);
        return true;
      }
      default:
        return false;
    }
  }

  // Printable ASCII and escapes only: raw bytes from 0x80 up are left to the full parser,
  // which checks their UTF-8.
  bool String(std::string& Out) {
    if (!Take('"')) return false;
    for (;;) {
      const char* run = FPos;
      while (FPos < FEnd && *FPos != '"' && *FPos != '\\' && static_cast<unsigned char>(*FPos) >= 0x20 &&
             static_cast<unsigned char>(*FPos) < 0x80)
        ++FPos;
      Out.append(run, static_cast<size_t>(FPos - run));
      if (FPos == FEnd) return false;
      if (*FPos == '"') {
        ++FPos;
        return true;
      }
      if (*FPos != '\\') return false;
      ++FPos;
      if (!Escape(Out)) return false;
    }
  }

  // Integers as the full parser keeps them: negative ones signed, the others unsigned; longer
  // ones (which may overflow), fractions and exponents are left to it.
  bool Number(TJson& Out) {
    const bool negative = Take('-');
    const char* first = FPos;
    uint64_t value = 0;
    while (FPos < FEnd && *FPos >= '0' && *FPos <= '9') value = value * 10 + static_cast<uint64_t>(*FPos++ - '0');
    const size_t digits = static_cast<size_t>(FPos - first);
    if (digits == 0 || (digits > 1 && *first == '0') || digits > (negative ? 18u : 19u)) return false;
    if (FPos < FEnd && (*FPos == '.' || *FPos == 'e' || *FPos == 'E')) return false;
    if (negative)
      Out = -static_cast<int64_t>(value);
    else
      Out = value;
    return true;
  }

  const char* FPos;
  const char* FEnd;
};

}  // namespace

bool QuickParseJson(std::string_view Text, TJson& Out) {
  TJson v;
  if (!TQuickReader(Text).Whole(v)) return false;
  Out = std::move(v);
  return true;
}
