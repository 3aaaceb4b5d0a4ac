#pragma once
// The keys of config.ini, each declared once in a table of the unit it belongs to: section,
// key, default and bounds. Every read goes through the declaration; a missing key gets its
// default written back, and a number outside the bounds is clamped to them.
//
//   namespace FooKeys {
//   inline constexpr TIntKey Port{"FooServer", "port", 9300, 0, 65535};
//   inline constexpr TTextKey IP{"FooServer", "ip", "."};
//   }
//   FBindPort = FooKeys::Port.Read(Context.Config);
#include <string>

class TPubConfiger;

struct TIntKey {
  const char* Section;
  const char* Key;
  int Default;
  int Min;
  int Max;
  /// The value, clamped to [Min, Max]; Default when missing (written back) or unreadable.
  int Read(TPubConfiger& Config) const;
};

struct TTextKey {
  const char* Section;
  const char* Key;
  const char* Default;
  /// The value; Default when missing or empty (written back).
  std::string Read(TPubConfiger& Config) const;
};

struct TBoolKey {
  const char* Section;
  const char* Key;
  bool Default;
  /// A number not 0 is true; Default when missing (written back) or unreadable.
  bool Read(TPubConfiger& Config) const;
};
