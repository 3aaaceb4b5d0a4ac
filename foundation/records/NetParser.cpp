/*
 * Moves single values between memory and a stream, and builds strings, arrays and JSON lists out
 * of them. All multi-byte numbers pass through WriteLE and ReadLE, and longer fields start with a
 * count written by the same integer functions. The public readers check the remaining bytes before
 * they read, because the low-level helper does not. Array readers treat a count as an upper limit
 * and stop when the stream runs out.
 */
#include "records/NetParser.h"

#include <cstring>

namespace {

// The largest length that fits the single length byte.
constexpr size_t kMaxShortString = 255;

// Little-endian, independent of the host's byte order.
template <class U>
void WriteLE(TSharedMemory& Stream, U Value) {
  uint8_t bytes[sizeof(U)];
  // The lowest byte goes first: 258 (0x0102) as 32 bits becomes 02 01 00 00.
  for (size_t i = 0; i < sizeof(U); ++i) bytes[i] = static_cast<uint8_t>(Value >> (8 * i));
  Stream.Write(bytes, sizeof(U));
}

// Does not check that sizeof(U) bytes remain; callers must do that first.
template <class U>
U ReadLE(TSharedMemory& Stream) {
  uint8_t bytes[sizeof(U)];
  Stream.Read(bytes, sizeof(U));
  U v = 0;
  for (size_t i = 0; i < sizeof(U); ++i) v |= static_cast<U>(bytes[i]) << (8 * i);
  return v;
}

// A string needs at least its 4 count bytes, so a count can never outrun the stream.
bool HoldsAnotherString(const TSharedMemory& Stream) { return Stream.Remaining() >= 4; }

// Longest prefix of at most Max bytes that does not split a UTF-8 sequence.
size_t Utf8CutLength(std::string_view Text, size_t Max) {
  if (Text.size() <= Max) return Text.size();
  // Text[n] is the first byte to be dropped. While it is a continuation byte the cut would split a
  // character, so n moves back. With Max 255 and a three-byte character at 254 to 256, n goes from
  // 255 to 254 and the whole character is left out.
  size_t n = Max;
  while (n > 0 && (static_cast<uint8_t>(Text[n]) & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace

void WriteStreamString(TSharedMemory& Stream, std::string_view Text) {
  // The count is in bytes, not characters; empty text is just a count of 0.
  WriteStreamInt(Stream, static_cast<int32_t>(Text.size()));
  if (!Text.empty()) Stream.Write(Text);
}

std::string ReadStreamString(TSharedMemory& Stream) {
  if (Stream.Remaining() < 4) return {};
  int32_t n = ReadStreamInt(Stream);
  // Checked before the string is sized, so a wrong count cannot cause a large allocation.
  if (n <= 0 || n > Stream.Remaining()) return {};
  std::string s(static_cast<size_t>(n), '\0');
  Stream.Read(s.data(), s.size());
  return s;
}

void WriteStreamInt(TSharedMemory& Stream, int32_t Value) { WriteLE<uint32_t>(Stream, static_cast<uint32_t>(Value)); }

int32_t ReadStreamInt(TSharedMemory& Stream) {
  if (Stream.Remaining() < 4) return 0;
  return static_cast<int32_t>(ReadLE<uint32_t>(Stream));
}

void WriteStreamByte(TSharedMemory& Stream, uint8_t Value) { Stream.Write(&Value, 1); }

uint8_t ReadStreamByte(TSharedMemory& Stream) {
  if (Stream.Remaining() < 1) return 0;
  uint8_t b = 0;
  Stream.Read(&b, 1);
  return b;
}

void WriteStreamBool(TSharedMemory& Stream, bool Value) { WriteStreamByte(Stream, Value ? 1 : 0); }

bool ReadStreamBool(TSharedMemory& Stream) { return ReadStreamByte(Stream) != 0; }

void WriteStreamDouble(TSharedMemory& Stream, double Value) {
  uint64_t bits;
  // Copies the bit pattern into an integer so a double gets the same byte order as the integers:
  // 1.0 ends in the bytes F0 3F.
  std::memcpy(&bits, &Value, sizeof bits);
  WriteLE<uint64_t>(Stream, bits);
}

double ReadStreamDouble(TSharedMemory& Stream) {
  if (Stream.Remaining() < 8) return 0;
  uint64_t bits = ReadLE<uint64_t>(Stream);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

void WriteStreamStringArray(TSharedMemory& Stream, const TStringArray& Values) {
  WriteStreamInt(Stream, static_cast<int32_t>(Values.size()));
  for (const auto& s : Values) WriteStreamString(Stream, s);
}

void ReadStreamStringArray(TSharedMemory& Stream, TStringArray& Values) {
  // The only difference from ReadStreamStrings, which keeps what the list already holds.
  Values.clear();
  ReadStreamStrings(Stream, Values);
}

void WriteStreamStrings(TSharedMemory& Stream, const TStringList& List) { WriteStreamStringArray(Stream, List); }

void ReadStreamStrings(TSharedMemory& Stream, TStringList& List) {
  if (Stream.Remaining() < 4) return;
  int32_t count = ReadStreamInt(Stream);
  // The count alone never sizes anything: reading stops where the stream ends.
  for (int32_t i = 0; i < count && HoldsAnotherString(Stream); ++i) List.push_back(ReadStreamString(Stream));
}

void WriteStreamJsonArray(TSharedMemory& Stream, const TJson& Value) {
  if (!Value.is_array()) {
    // The count is written even without an array, so the fields after it stay where a reader
    // expects them.
    WriteStreamInt(Stream, 0);
    return;
  }
  WriteStreamInt(Stream, static_cast<int32_t>(Value.size()));
  for (const auto& e : Value) WriteStreamString(Stream, JsonToText(e));
}

void WriteStreamShortString(TSharedMemory& Stream, std::string_view Text) {
  size_t n = Utf8CutLength(Text, kMaxShortString);
  // The cut above keeps n at 255 or less, so the cast loses nothing.
  WriteStreamByte(Stream, static_cast<uint8_t>(n));
  if (n > 0) Stream.Write(Text.data(), n);
}

std::string ReadStreamShortString(TSharedMemory& Stream) {
  if (Stream.Remaining() < 1) return {};
  uint8_t n = ReadStreamByte(Stream);
  if (n > Stream.Remaining()) return {};
  std::string s(n, '\0');
  if (n > 0) Stream.Read(s.data(), n);
  return s;
}

void JsonArrayToStrings(const TJson& Array, TStringList& List) {
  if (!Array.is_array()) return;
  for (const auto& e : Array) List.push_back(JsonToText(e));
}

TStringArray JsonArrayToStringArray(const TJson& Array) {
  TStringArray out;
  JsonArrayToStrings(Array, out);
  return out;
}

TStringArray StringsToStringArray(const TStringList* List) { return List ? *List : TStringArray{}; }

TJson StringsToJsonArray(const TStringList* List) {
  TJson a = TJson::array();
  if (List)
    for (const auto& s : *List) a.push_back(s);
  return a;
}
