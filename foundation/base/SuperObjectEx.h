#pragma once
// Helpers over nlohmann::ordered_json.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

using TJson = nlohmann::ordered_json;
class TSharedMemory;

constexpr int kMaxJsonDepth = 64;

TJson NewJsonObject();
TJson NewJsonArray();
bool IsJsonObject(const TJson& Value);
/// The parsed value; null for empty text, text that does not parse, or nesting deeper than 64.
TJson ParseJson(std::string_view Text);
/// The parsed value; a new empty object when reading or parsing fails.
TJson ParseJsonFile(const std::string& FileName);
TJson ParseJsonStream(TSharedMemory& Stream);
void AppendJsonArray(const TJson& Source, TJson& Dest);
/// Index of the first element whose member Name, read as text, equals Value; -1 when none.
int JsonArrayIndexOf(std::string_view Name, std::string_view Value, const TJson& Array);

/// A value as text: strings as they are, numbers in decimal, Booleans "true"/"false", null empty.
std::string JsonToText(const TJson& v);
/// A value as 32-bit integer: a number, or a decimal text; anything else 0.
int32_t JsonToInt(const TJson& v);
/// Member Name of Obj as text (absent or null: empty).
std::string JsonText(const TJson& Obj, std::string_view Name);
/// Member Name of Obj as 32-bit integer (absent, null or not a number: Def).
int32_t JsonInt(const TJson& Obj, std::string_view Name, int32_t Def = 0);
/// Compact JSON with every non-ASCII character as \uXXXX; bad UTF-8 replaced, never throws.
std::string JsonToAscii(const TJson& v);
/// Appends v as JsonToAscii writes it.
void AppendJsonAscii(std::string& Out, const TJson& v);
/// Compact JSON with UTF-8 kept.
std::string JsonToUtf8(const TJson& v);
/// Appends Text as the JSON string JsonToAscii writes for it (quotes included), without
/// building a value for plain printable ASCII.
void AppendJsonAsciiString(std::string& Out, std::string_view Text);
