#pragma once
// Field encoding of binary heads and contents: little-endian integers, length-prefixed
// UTF-8 strings, string arrays and short strings. Readers are forgiving at the end of
// a stream: a missing field reads as its default value.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/SuperObjectEx.h"
#include "base/TextUtils.h"
#include "base/TimeUtilsEx.h"
#include "sys/SharedMemory.h"
#include "sys/StringObject.h"

void WriteStreamString(TSharedMemory& Stream, std::string_view Text);
/// Empty text when fewer than 4 bytes remain, or when the count is not positive or
/// exceeds the remaining bytes (then only the count is consumed).
std::string ReadStreamString(TSharedMemory& Stream);

void WriteStreamInt(TSharedMemory& Stream, int32_t Value);
/// 0 when fewer than 4 bytes remain (nothing consumed).
int32_t ReadStreamInt(TSharedMemory& Stream);
void WriteStreamByte(TSharedMemory& Stream, uint8_t Value);
/// 0 at the end of the stream.
uint8_t ReadStreamByte(TSharedMemory& Stream);
void WriteStreamBool(TSharedMemory& Stream, bool Value);
/// Any non-zero byte is true; false at the end of the stream.
bool ReadStreamBool(TSharedMemory& Stream);
void WriteStreamDouble(TSharedMemory& Stream, double Value);
/// 0 when fewer than 8 bytes remain (nothing consumed).
double ReadStreamDouble(TSharedMemory& Stream);

void WriteStreamStringArray(TSharedMemory& Stream, const TStringArray& Values);
/// Clears Values, then reads at most the strings the stream still holds.
void ReadStreamStringArray(TSharedMemory& Stream, TStringArray& Values);
void WriteStreamStrings(TSharedMemory& Stream, const TStringList& List);
/// Appends at most the strings the stream still holds.
void ReadStreamStrings(TSharedMemory& Stream, TStringList& List);
/// The elements of a JSON array read as text; a count of 0 when Value is not an array.
void WriteStreamJsonArray(TSharedMemory& Stream, const TJson& Value);

/// One length byte, then the bytes; texts over 255 bytes are cut at a character boundary.
void WriteStreamShortString(TSharedMemory& Stream, std::string_view Text);
/// Empty at the end of the stream; when fewer bytes remain than the length byte says,
/// only the length byte is consumed.
std::string ReadStreamShortString(TSharedMemory& Stream);

/// Appends the elements of Array as text (nothing when it is not an array).
void JsonArrayToStrings(const TJson& Array, TStringList& List);
/// The elements as text; empty when Array is not an array.
TStringArray JsonArrayToStringArray(const TJson& Array);
/// A copy of List; empty for nil.
TStringArray StringsToStringArray(const TStringList* List);
/// A new JSON array of the texts; empty for nil.
TJson StringsToJsonArray(const TStringList* List);
