#include "packet/HeadsInPlace.h"

#include "base/JsonCursor.h"
#include "base/JsonQuickParse.h"
#include "base/SuperObjectEx.h"

namespace {

// Walks JSON text with the quick reader's grammar, building nothing.
class THeadsScan : public TJsonCursor {
 public:
  explicit THeadsScan(std::string_view Text) : TJsonCursor(Text) {}

  bool Value(int Depth) {
    if (FPos == FEnd) return false;
    switch (*FPos) {
      case '{':
        return Depth + 1 < kMaxJsonDepth && Members(Depth + 1, false, [](std::string_view, const char*) {});
      case '[':
        return Depth + 1 < kMaxJsonDepth && Elements(Depth + 1, [](const char*) {});
      case '"': {
        bool escaped = false;
        return String(escaped);
      }
      case 't':
        return Literal("true");
      case 'f':
        return Literal("false");
      case 'n':
        return Literal("null");
      default:
        return Number();
    }
  }

  // Calls Member(name, value start) for each member after its value was walked; a name with an
  // escape fails when PlainNames.
  template <typename F>
  bool Members(int Depth, bool PlainNames, F&& Member) {
    if (!Take('{')) return false;
    SkipSpace();
    if (Take('}')) return true;
    for (;;) {
      const char* quote = FPos;
      bool escaped = false;
      if (!String(escaped) || (PlainNames && escaped)) return false;
      const std::string_view key(quote + 1, static_cast<size_t>(FPos - quote - 2));
      SkipSpace();
      if (!Take(':')) return false;
      SkipSpace();
      const char* value = FPos;
      if (!Value(Depth)) return false;
      Member(key, value);
      SkipSpace();
      if (Take('}')) return true;
      if (!Take(',')) return false;
      SkipSpace();
    }
  }

  // Calls Element(value start) for each element after it was walked.
  template <typename F>
  bool Elements(int Depth, F&& Element) {
    if (!Take('[')) return false;
    SkipSpace();
    if (Take(']')) return true;
    for (;;) {
      const char* value = FPos;
      if (!Value(Depth)) return false;
      Element(value);
      SkipSpace();
      if (Take(']')) return true;
      if (!Take(',')) return false;
      SkipSpace();
    }
  }

  // Printable ASCII and the escapes the quick reader takes.
  bool String(bool& Escaped) { return TJsonCursor::String(nullptr, Escaped); }

  // A short integer literal at the scan position (checked already).
  static bool ShortInt(const char* p, int32_t& Out) {
    const bool negative = *p == '-';
    if (negative) ++p;
    int32_t v = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
      if (++digits > 9) return false;
      v = v * 10 + (*p - '0');
    }
    Out = negative ? -v : v;
    return digits > 0;
  }

 private:
  bool Number() {
    bool negative = false;
    uint64_t magnitude = 0;
    return Integer(negative, magnitude);
  }
};

// Steps over text that PlainHeadsText took, without checking it again; bounded by the text's
// end whatever it holds.
class THeadsWalk {
 public:
  THeadsWalk(const char* Pos, const char* End) : FPos(Pos), FEnd(End) {}

  const char* Pos() const { return FPos; }
  bool AtEnd() const { return FPos >= FEnd; }
  char Peek() const { return FPos < FEnd ? *FPos : '\0'; }
  void Next() { ++FPos; }

  void SkipSpace() {
    while (FPos < FEnd && (*FPos == ' ' || *FPos == '\t' || *FPos == '\n' || *FPos == '\r')) ++FPos;
  }

  void SkipString() {
    ++FPos;  // '"'
    while (FPos < FEnd && *FPos != '"') FPos += *FPos == '\\' ? 2 : 1;
    if (FPos < FEnd) ++FPos;
  }

  void SkipValue() {
    if (FPos >= FEnd) return;
    if (*FPos == '"') return SkipString();
    if (*FPos != '{' && *FPos != '[') {
      while (FPos < FEnd && *FPos != ',' && *FPos != '}' && *FPos != ']' && *FPos != ' ' && *FPos != '\t' && *FPos != '\n' &&
             *FPos != '\r')
        ++FPos;
      return;
    }
    int depth = 0;
    while (FPos < FEnd) {
      const char c = *FPos;
      if (c == '"') {
        SkipString();
        continue;
      }
      ++FPos;
      if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return;
      }
    }
  }

  // After a value: true at a ',' (stepped over, with the space after it), false at the end.
  bool NextItem() {
    SkipSpace();
    if (Peek() != ',') return false;
    ++FPos;
    SkipSpace();
    return true;
  }

 private:
  const char* FPos;
  const char* FEnd;
};

// The start of the value of the last member Name (a repeated name takes the last value, as
// in the tree); nullptr when absent.
const char* FindMember(std::string_view Text, std::string_view Name) {
  THeadsWalk walk(Text.data(), Text.data() + Text.size());
  walk.SkipSpace();
  if (walk.Peek() != '{') return nullptr;
  walk.Next();
  walk.SkipSpace();
  if (walk.Peek() != '"') return nullptr;  // {}
  const char* found = nullptr;
  do {
    const char* key = walk.Pos() + 1;
    walk.SkipString();
    const bool match = static_cast<size_t>(walk.Pos() - 1 - key) == Name.size() && std::string_view(key, Name.size()) == Name;
    walk.SkipSpace();
    walk.Next();  // ':'
    walk.SkipSpace();
    if (match) found = walk.Pos();
    walk.SkipValue();
  } while (walk.NextItem() && walk.Peek() == '"');
  return found;
}

}  // namespace

bool PlainHeadsText(std::string_view Text) {
  THeadsScan scan(Text);
  scan.SkipSpace();
  if (!scan.Members(1, true, [](std::string_view, const char*) {})) return false;
  scan.SkipSpace();
  return scan.AtEnd();
}

bool HeadInPlaceFound(std::string_view Text, std::string_view Name) { return FindMember(Text, Name) != nullptr; }

bool HeadInPlaceInt(std::string_view Text, std::string_view Name, int32_t Def, int32_t& Out) {
  const char* v = FindMember(Text, Name);
  if (!v) {
    Out = Def;
    return true;
  }
  if (*v == 'n') {
    Out = Def;
    return true;
  }
  return (*v == '-' || (*v >= '0' && *v <= '9')) && THeadsScan::ShortInt(v, Out);
}

bool HeadInPlaceNames(std::string_view Text, std::string_view Name, size_t& Count, std::string_view& Sole) {
  Count = 0;
  Sole = {};
  const char* v = FindMember(Text, Name);
  if (!v || *v != '[') return true;
  THeadsWalk walk(v + 1, Text.data() + Text.size());
  walk.SkipSpace();
  bool soleEscaped = false;
  if (walk.Peek() != ']') {
    do {
      const char* element = walk.Pos();
      walk.SkipValue();
      if (*element != '"' || ++Count > 1) continue;
      Sole = std::string_view(element + 1, static_cast<size_t>(walk.Pos() - element - 2));
      soleEscaped = Sole.find('\\') != std::string_view::npos;
    } while (walk.NextItem());
  }
  if (Count != 1) Sole = {};
  return !(Count == 1 && soleEscaped);
}
