#pragma once
// Text helpers over UTF-8 strings.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using TStringList = std::vector<std::string>;

/// The text before the first Separator; with Remove, that text and the separator leave Source.
std::string SplitFirst(std::string& Source, std::string_view Separator, bool Remove);
/// Items separated by Delimiter[0] or any character up to blank; double quotes keep blanks.
TStringList DelimitedToStringList(std::string_view Delimiter, std::string_view Text);
/// Sorted case-insensitively, items equal that way kept once (the first one).
void SortUniqueStrings(TStringList& List);
/// Removes every item exactly equal to Text.
void RemoveAllStrings(TStringList& List, std::string_view Text);
/// lookup3 hash of the UTF-16LE bytes of Text, |signed| mod N; 0 for N <= 0.
int32_t StringHashMod(std::string_view Text, int32_t N);
/// Bob Jenkins' lookup3 hashlittle.
uint32_t HashLittle(const void* key, size_t length, uint32_t initval);
/// UTF-8 to UTF-16 code units (invalid bytes become U+FFFD).
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);
/// Hex digits accumulated into 32 bits (wrapping); throws "Error: not a Hex String".
int32_t HexToInt(std::string_view Text);
/// Each pair of hex characters to one byte; a last odd character is ignored.
std::string HexToBytes(std::string_view Text);
/// Upper-case hex of bytes.
std::string BytesToHex(std::string_view bytes);
/// Appends the path delimiter unless Path is empty or ends with one.
void IncludeBackslash(std::string& Path);
std::string ExtractFileNameNoExt(std::string_view Path);
std::string TrimString(std::string_view s);
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);
/// True for a non-empty text of ASCII digits only (user names, ids).
bool IsDecimalText(std::string_view s);
/// Base64 (unwrapped) of bytes, and back; decoding skips whitespace, returns false on bad input.
std::string Base64Encode(std::string_view bytes);
bool Base64Decode(std::string_view text, std::string& out);
/// Base64 in MIME form: lines of at most 76 characters separated by CR LF.
std::string MimeBase64(std::string_view bytes);
