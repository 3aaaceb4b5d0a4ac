/*
 * Parses JSON text into TJson values, reads fields from them leniently and writes them back as
 * compact text. ParseJson tries the quick reader, then the library's parser, with a depth guard
 * only for deeply nested text; failure gives null, which the file and stream forms turn into an
 * empty object. JsonText and JsonInt find a field and leave its conversion to JsonToText and
 * JsonToInt. The ASCII writers share AppendAscii, which walks the value recursively and falls back
 * on the library for unusual strings and numbers.
 */
#include "base/SuperObjectEx.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/FileUtils.h"
#include "base/JsonQuickParse.h"
#include "sys/SharedMemory.h"

TJson NewJsonObject() { return TJson::object(); }
TJson NewJsonArray() { return TJson::array(); }
bool IsJsonObject(const TJson& Value) { return Value.is_object(); }

namespace {
// The deepest nesting of objects and arrays, read as the parser reads strings. For text that
// parses it is the document's depth; for other text any value (the parse fails anyway).
int NestingDepth(std::string_view Text) {
  int depth = 0, deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (inString) {
      // Skips the escaped character, so that \" does not end the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      // Counts from 1 at the outermost container: {"a":[1,"]"]} gives 2, the bracket inside the
      // string being passed over.
      deepest = std::max(deepest, ++depth);
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return deepest;
}
}  // namespace

TJson ParseJson(std::string_view Text) {
  // Null stands for empty text, failed text and a literal null alike; callers cannot tell them
  // apart.
  if (Text.empty()) return nullptr;
  // Heads and logins are read by the quick reader; it stops short of kMaxJsonDepth.
  if (TJson quick; QuickParseJson(Text, quick)) return quick;
  // Shallow text skips the per-event depth guard.
  if (NestingDepth(Text) < kMaxJsonDepth) {
    // The last argument turns parse exceptions off; an error gives a discarded value instead.
    TJson v = TJson::parse(Text.begin(), Text.end(), nullptr, false);
    if (v.is_discarded()) return nullptr;
    return v;
  }
  bool tooDeep = false;
  auto guard = [&](int depth, TJson::parse_event_t, TJson&) {
    if (depth >= kMaxJsonDepth) tooDeep = true;  // depth counts from 0
    // Returning false makes the parser discard values, which could still leave a partial document.
    // The flag is therefore tested after the parse, and the whole text is refused.
    return !tooDeep;
  };
  TJson v = TJson::parse(Text.begin(), Text.end(), guard, false);
  if (tooDeep || v.is_discarded()) return nullptr;
  return v;
}

TJson ParseJsonFile(const std::string& FileName) {
  TJson v = ParseJson(LoadTextFileUtf8(FileName));
  // Only null is replaced: a file holding an array or a plain number comes back as such, so
  // callers that need an object must still check.
  return v.is_null() ? NewJsonObject() : v;
}

TJson ParseJsonStream(TSharedMemory& Stream) {
  TJson v = ParseJson(Stream.View());
  return v.is_null() ? NewJsonObject() : v;
}

void AppendJsonArray(const TJson& Source, TJson& Dest) {
  // A source that is not an array leaves Dest untouched; otherwise a Dest that is not an array
  // loses its old value and starts empty.
  if (!Source.is_array()) return;
  if (!Dest.is_array()) Dest = TJson::array();
  for (const auto& e : Source) Dest.push_back(e);
}

int JsonArrayIndexOf(std::string_view Name, std::string_view Value, const TJson& Array) {
  if (!Array.is_array()) return -1;
  // Fields are compared as text, so a number 7 matches "7". An object without the field reads as
  // empty text and matches an empty Value. The first match wins.
  for (size_t i = 0; i < Array.size(); ++i)
    if (Array[i].is_object() && JsonText(Array[i], Name) == Value) return static_cast<int>(i);
  return -1;
}

std::string JsonToText(const TJson& v) {
  switch (v.type()) {
    case TJson::value_t::string:
      return v.get_ref<const std::string&>();
    case TJson::value_t::boolean:
      return v.get<bool>() ? "true" : "false";
    case TJson::value_t::number_integer:
      return std::to_string(v.get<int64_t>());
    case TJson::value_t::number_unsigned:
      return std::to_string(v.get<uint64_t>());
    case TJson::value_t::number_float: {
      const double d = v.get<double>();
      // Whole numbers below 1e15 are written without a decimal part, 3.0 as "3"; the bound keeps
      // the cast well inside int64_t. Fractions and larger values keep the library's form.
      if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<int64_t>(d));
      return v.dump();
    }
    case TJson::value_t::null:
    case TJson::value_t::discarded:
      return {};
    default:
      return JsonToAscii(v);
  }
}

int32_t JsonToInt(const TJson& v) {
  // Keeps the low 32 bits of a larger number: 4294967297 gives 1.
  if (v.is_number_integer()) return static_cast<int32_t>(v.get<int64_t>());
  if (v.is_number_unsigned()) return static_cast<int32_t>(v.get<uint64_t>());
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // Truncates toward zero, 2.9 to 2 and -2.9 to -2. Magnitudes from 2^31 up give 0, because
    // casting a value outside the range is undefined.
    return std::isfinite(d) && std::fabs(d) < 2147483648.0 ? static_cast<int32_t>(d) : 0;
  }
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    int32_t out = 0;
    const char* first = s.data() + b;
    // std::from_chars does not accept a leading plus, so it is stepped over here.
    if (b < e && *first == '+') ++first;
    auto [p, ec] = std::from_chars(first, s.data() + e, out);
    // The number must fill the trimmed text: " +12 " gives 12, while "12x", blank text and values
    // beyond 32 bits give 0.
    return ec == std::errc() && p == s.data() + e ? out : 0;
  }
  return 0;
}

std::string JsonText(const TJson& Obj, std::string_view Name) {
  if (!Obj.is_object()) return {};
  auto it = Obj.find(Name);
  return it == Obj.end() ? std::string() : JsonToText(*it);
}

int32_t JsonInt(const TJson& Obj, std::string_view Name, int32_t Def) {
  if (!Obj.is_object()) return Def;
  auto it = Obj.find(Name);
  // Def covers a missing or null field only; a field that is present but not numeric gives 0 from
  // JsonToInt.
  if (it == Obj.end() || it->is_null()) return Def;
  return JsonToInt(*it);
}

namespace {
// Compact output with non-ASCII characters escaped; invalid UTF-8 becomes the replacement
// character instead of throwing.
std::string DumpAscii(const TJson& v) { return v.dump(-1, ' ', true, TJson::error_handler_t::replace); }

template <typename T>
void AppendDecimal(std::string& Out, T Value) {
  // The longest 64-bit value takes 20 characters, sign included, so to_chars cannot run out of
  // room.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, Value).ptr;
  Out.append(digits, static_cast<size_t>(end - digits));
}

// What the library's compact ASCII dump writes, without its per-character writer for plain
// strings and integers; other numbers and odd strings are written by the library itself.
void AppendAscii(std::string& Out, const TJson& v) {
  switch (v.type()) {
    case TJson::value_t::object: {
      Out += '{';
      bool first = true;
      for (const auto& [key, value] : v.get_ref<const TJson::object_t&>()) {
        if (!first) Out += ',';
        first = false;
        AppendJsonAsciiString(Out, key);
        Out += ':';
        AppendAscii(Out, value);
      }
      Out += '}';
      return;
    }
    case TJson::value_t::array: {
      Out += '[';
      bool first = true;
      for (const auto& value : v.get_ref<const TJson::array_t&>()) {
        if (!first) Out += ',';
        first = false;
        AppendAscii(Out, value);
      }
      Out += ']';
      return;
    }
    case TJson::value_t::string:
      AppendJsonAsciiString(Out, v.get_ref<const std::string&>());
      return;
    case TJson::value_t::boolean:
      Out += v.get<bool>() ? "true" : "false";
      return;
    case TJson::value_t::null:
      Out += "null";
      return;
    case TJson::value_t::number_integer:
      AppendDecimal(Out, v.get<int64_t>());
      return;
    case TJson::value_t::number_unsigned:
      AppendDecimal(Out, v.get<uint64_t>());
      return;
    default:
      // Floating-point numbers come here, so their digits are the library's own.
      Out += DumpAscii(v);
      return;
  }
}
}  // namespace

std::string JsonToAscii(const TJson& v) {
  std::string out;
  out.reserve(128);
  AppendAscii(out, v);
  return out;
}

void AppendJsonAscii(std::string& Out, const TJson& v) { AppendAscii(Out, v); }

// Differs from JsonToAscii in leaving non-ASCII characters as raw UTF-8; invalid bytes are
// likewise replaced.
std::string JsonToUtf8(const TJson& v) { return v.dump(-1, ' ', false, TJson::error_handler_t::replace); }

void AppendJsonAsciiString(std::string& Out, std::string_view Text) {
  for (const char c : Text) {
    // Where char is signed, bytes from 0x80 up are negative and meet the first test; where it is
    // unsigned, they meet the second. Nothing has been appended yet at this point, so the
    // library's quoted string goes in whole.
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
      Out += DumpAscii(TJson(std::string(Text)));
      return;
    }
  }
  Out += '"';
  Out.append(Text);
  Out += '"';
}
