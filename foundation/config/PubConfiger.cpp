/*
 * Gives typed access to an INI file without keeping any value in memory. A getter goes through
 * ReadValue, which opens the file anew, then converts the text to its type; a missing key makes it
 * write the caller's default back through the matching setter. The setters share WriteValue, which
 * logs a failed write instead of raising it. The getters in turn catch what reading raises and
 * return a fallback.
 */
#include "config/PubConfiger.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "base/FileUtils.h"
#include "base/StringCipher.h"
#include "base/TextUtils.h"
#include "base/TimeUtilsEx.h"
#include "config/IniFile.h"
#include "log/SysLog.h"

namespace {
std::optional<int> ParseInt(const std::string& s) {
  // The profile functions read a decimal number, or hex after "0x".
  std::string t = TrimString(s);
  int base = 10;
  size_t off = 0;
  // A bare "0x" is too short to count as hex, so it is parsed as decimal and fails at the x.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) base = 16, off = 2;
  if (off < t.size() && t[off] == '+') ++off;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(t.data() + off, t.data() + t.size(), v, base);
  // The whole text must be used up: "12abc" gives nullopt, not 12.
  if (ec != std::errc() || p != t.data() + t.size() || off == t.size()) return std::nullopt;
  // The range covers signed and unsigned 32-bit numbers, and the cast keeps the low 32 bits:
  // 4294967295 or 0xFFFFFFFF comes back as -1, while 4294967296 is refused.
  if (v < INT32_MIN || v > UINT32_MAX) return std::nullopt;
  return static_cast<int>(static_cast<int64_t>(static_cast<int32_t>(v)));
}

std::optional<double> ParseFloat(const std::string& s) {
  std::string t = TrimString(s);
  if (t.empty()) return std::nullopt;
  char* end = nullptr;
  const double d = std::strtod(t.c_str(), &end);
  // strtod also accepts "inf" and "nan"; these count as unreadable, as does text with anything
  // left over.
  if (end != t.c_str() + t.size() || !std::isfinite(d)) return std::nullopt;
  return d;
}

// Fifteen significant digits keep 0.1 as "0.1", where seventeen would print 0.10000000000000001.
std::string FloatText(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

std::optional<std::string> ReadValue(const std::string& file, const std::string& section, const std::string& ident) {
  IniStore::Touch(file);
  return IniStore::Load(file).Read(section, ident);
}

// Writes Value() to File. A write that fails, whatever raised it (the value, the folder, the
// file), is logged (never with the value: it may be a password) and changes nothing.
template <class F>
void WriteValue(const TPubConfiger& Config, const std::string& section, const std::string& ident, F&& Value) {
  std::string file, why;
  try {
    file = Config.ConfigFile();
    // Value() runs inside the try and before the file is touched, so a failed encryption is logged
    // and leaves the file as it was.
    const std::string value = Value();
    IniStore::Touch(file);
    if (IniStore::Update(file, [&](TIniFile& ini) { ini.Write(section, ident, value); })) return;
    why = std::strerror(errno);
  } catch (const std::exception& e) {
    why = e.what();
  } catch (...) {
    why = "unknown error";
  }
  SysLog().LogByTime("TPubConfiger: cannot write [" + section + "] " + ident + " to " + file + ": " + why);
}
}  // namespace

std::string TPubConfiger::ConfigFile() const { return FConfigFile.empty() ? ProgramFolder() + "config.ini" : FConfigFile; }

int TPubConfiger::GetInteger(const std::string& Section, const std::string& Ident, int Def) {
  try {
    auto v = ReadValue(ConfigFile(), Section, Ident);
    if (!v) {
      SetInteger(Section, Ident, Def);
      return Def;
    }
    // Text that is not a number yields Def but stays in the file; just a missing key is written
    // back.
    return ParseInt(*v).value_or(Def);
  } catch (...) {
    return Def;
  }
}

std::string TPubConfiger::GetString(const std::string& Section, const std::string& Ident, const std::string& Def, bool encrypt,
                                    const std::string& key) {
  std::string result;
  try {
    auto v = ReadValue(ConfigFile(), Section, Ident);
    // An empty value counts as missing and is replaced by Def. Def is returned as given, although
    // SetString stores it trimmed.
    if (!v || v->empty()) {
      SetString(Section, Ident, Def, encrypt, key);
      return Def;
    }
    result = *v;
    if (encrypt) {
      std::string cipher;
      // A value that does not decode or decipher reads as empty.
      if (!Base64Decode(result, cipher)) return {};
      result = DecryptString(cipher, key);
    }
    return result;
  } catch (...) {
    // With encrypt set, result may still hold the Base64 text, which must not pass for the plain
    // value.
    return encrypt ? std::string() : result;
  }
}

double TPubConfiger::GetFloat(const std::string& Section, const std::string& Ident, double Def) {
  try {
    auto v = ReadValue(ConfigFile(), Section, Ident);
    const double d = v ? ParseFloat(*v).value_or(Def) : Def;
    // Equality also covers unreadable text and other spellings of the default: with Def 1.5, both
    // "abc" and "1.50" become "1.5" in the file.
    if (d == Def) SetFloat(Section, Ident, Def);
    return d;
  } catch (...) {
    return Def;
  }
}

bool TPubConfiger::GetBoolean(const std::string& Section, const std::string& Ident, bool Def) {
  try {
    auto v = ReadValue(ConfigFile(), Section, Ident);
    const bool b = v ? ParseInt(*v).value_or(Def ? 1 : 0) != 0 : Def;
    // Any non-zero number is true. With Def true a stored "5" is rewritten as "1"; with Def false
    // it reads as true and stays "5".
    if (b == Def) Setboolean(Section, Ident, Def);
    return b;
  } catch (...) {
    return Def;
  }
}

TDateTime TPubConfiger::GetDateTime(const std::string& Section, const std::string& Ident, TDateTime Def) {
  try {
    auto v = ReadValue(ConfigFile(), Section, Ident);
    TDateTime t = Def;
    // Resetting t discards whatever a failed parse left in it.
    if (v && !TextToDateTime(TrimString(*v), t)) t = Def;
    if (t == Def) SetDateTime(Section, Ident, Def);
    return t;
  } catch (...) {
    return Def;
  }
}

void TPubConfiger::SetInteger(const std::string& Section, const std::string& Ident, int val) {
  WriteValue(*this, Section, Ident, [&] { return std::to_string(val); });
}

void TPubConfiger::SetString(const std::string& Section, const std::string& Ident, const std::string& val, bool encrypt,
                             const std::string& key) {
  WriteValue(*this, Section, Ident, [&] {
    std::string v = TrimString(val);
    // Trimming has to come before encryption, because the blanks are out of reach in the cipher
    // text. Base64 then makes the cipher bytes printable.
    if (encrypt) v = Base64Encode(EncryptString(v, key));
    return v;
  });
}

void TPubConfiger::SetFloat(const std::string& Section, const std::string& Ident, double val) {
  WriteValue(*this, Section, Ident, [&] { return FloatText(val); });
}

void TPubConfiger::Setboolean(const std::string& Section, const std::string& Ident, bool val) {
  WriteValue(*this, Section, Ident, [&] { return std::string(val ? "1" : "0"); });
}

void TPubConfiger::SetDateTime(const std::string& Section, const std::string& Ident, TDateTime val) {
  WriteValue(*this, Section, Ident, [&] { return DateTimeToText(val); });
}

TPubConfiger& PubConfiger() {
  static TPubConfiger configer;
  return configer;
}
