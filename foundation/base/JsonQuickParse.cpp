/*
 * Reads JSON by recursive descent over a cursor: Whole trims blanks around one Value, which picks
 * a reader by the first character, and Object and Array call Value again for their members. A
 * false result passes straight up without a message or a retry, and the caller's value is assigned
 * only after the whole text was taken.
 */
#include "base/JsonQuickParse.h"

#include <cstdint>
#include <string>

#include "base/JsonCursor.h"

bool ReadJsonHex4(const char*& Pos, const char* End, uint32_t& Code) { return TJsonCursor::Hex4(Pos, End, Code); }

namespace {

class TQuickReader : TJsonCursor {
 public:
  explicit TQuickReader(std::string_view Text) : TJsonCursor(Text) {}

  bool Whole(TJson& Out) {
    SkipSpace();
    if (!Value(Out, 0)) return false;
    SkipSpace();
    return AtEnd();
  }

 private:
  bool Value(TJson& Out, int Depth) {
    if (FPos == FEnd) return false;
    switch (*FPos) {
      case '{':
        // The outermost container has depth 1. One that would reach kMaxJsonDepth is refused
        // before the call, which bounds the recursion.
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
        // Set before the word is checked; a mismatch is harmless because the half-built value is
        // dropped on failure.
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
      // After a comma the loop needs another key, so a trailing comma as in {"a":1,} fails at
      // String.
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

  bool String(std::string& Out) {
    bool escaped = false;
    return TJsonCursor::String(&Out, escaped);
  }

  // Integers as the full parser keeps them: negative ones signed, the others unsigned; longer
  // ones (which may overflow), fractions and exponents are left to it.
  bool Number(TJson& Out) {
    bool negative = false;
    uint64_t value = 0;
    if (!Integer(negative, value)) return false;
    // The sign picks the stored type: 5 is kept unsigned, -5 signed. Integer allows 18 digits
    // after a minus, so the cast and negation cannot overflow.
    if (negative)
      Out = -static_cast<int64_t>(value);
    else
      Out = value;
    return true;
  }
};

}  // namespace

bool QuickParseJson(std::string_view Text, TJson& Out) {
  TJson v;
  if (!TQuickReader(Text).Whole(v)) return false;
  Out = std::move(v);
  return true;
}
