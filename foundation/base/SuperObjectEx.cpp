#include "base/SuperObjectEx.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/FileUtils.h"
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
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      deepest = std::max(deepest, ++depth);
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return deepest;
}
}  // namespace

TJson ParseJson(std::string_view Text) {
  if (Text.empty()) return nullptr;
  // Shallow text (every head and login) skips the per-event depth guard.
  if (NestingDepth(Text) < kMaxJsonDepth) {
    TJson v = TJson::parse(Text.begin(), Text.end(), nullptr, false);
    if (v.is_discarded()) return nullptr;
    return v;
  }
  bool tooDeep = false;
  auto guard = [&](int depth, TJson::parse_event_t, TJson&) {
    if (depth >= kMaxJsonDepth) tooDeep = true;  // depth counts from 0
    return !tooDeep;
  };
  TJson v = TJson::parse(Text.begin(), Text.end(), guard, false);
  if (tooDeep || v.is_discarded()) return nullptr;
  return v;
}

TJson ParseJsonFile(const std::string& FileName) {
  TJson v = ParseJson(LoadTextFileUtf8(FileName));
  return v.is_null() ? NewJsonObject() : v;
}

TJson ParseJsonStream(TSharedMemory& Stream) {
  TJson v = ParseJson(Stream.View());
  return v.is_null() ? NewJsonObject() : v;
}

void AppendJsonArray(const TJson& Source, TJson& Dest) {
  if (!Source.is_array()) return;
  if (!Dest.is_array()) Dest = TJson::array();
  for (const auto& e : Source) Dest.push_back(e);
}

int JsonArrayIndexOf(std::string_view Name, std::string_view Value, const TJson& Array) {
  if (!Array.is_array()) return -1;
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
  if (v.is_number_integer()) return static_cast<int32_t>(v.get<int64_t>());
  if (v.is_number_unsigned()) return static_cast<int32_t>(v.get<uint64_t>());
  if (v.is_number_float()) {
    const double d = v.get<double>();
    return std::isfinite(d) && std::fabs(d) < 2147483648.0 ? static_cast<int32_t>(d) : 0;
  }
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    int32_t out = 0;
    const char* first = s.data() + b;
    if (b < e && *first == '+') ++first;
    auto [p, ec] = std::from_chars(first, s.data() + e, out);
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
  if (it == Obj.end() || it->is_null()) return Def;
  return JsonToInt(*it);
}

std::string JsonToAscii(const TJson& v) { return v.dump(-1, ' ', true, TJson::error_handler_t::replace); }
std::string JsonToUtf8(const TJson& v) { return v.dump(-1, ' ', false, TJson::error_handler_t::replace); }
