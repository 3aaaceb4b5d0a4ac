/*
 * Keeps the named values of keys.ini in memory and creates or completes that file. Find loads the
 * file on first need, and Require builds on Find but ends the process when there is no value. One
 * mutex guards the stored state, and methods that already hold it go through LoadLocked.
 * WriteKeysFile works on the file alone, so a store that is already loaded sees new keys only
 * after another Load.
 */
#include "base/KeyStore.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>

#include "base/FileUtils.h"
#include "base/Identifiers.h"
#include "base/TextUtils.h"
#include "config/IniFile.h"
#include "log/SysLog.h"

namespace {
constexpr const char* kSection = "Keys";

// Takes the 36 characters between the braces of the 38-character text.
std::string Unbraced() {
  std::string g = NewGuidString();
  return g.substr(1, 36);
}
// Rounds the byte count up so that an odd n is covered: n = 5 draws 3 bytes, giving 6 digits, cut
// to 5.
std::string HexDigits(size_t n) { return BytesToHex(SecureRandomBytes((n + 1) / 2)).substr(0, n); }

std::string GenIV() { return HexDigits(32); }
// Upper-case GUID texts run together, cut to 181 characters.
std::string GenClient() {
  // Each GUID text adds 38 characters, so five passes reach 190 before the cut.
  std::string s;
  while (s.size() < 181) s += NewGuidString();
  return s.substr(0, 181);
}
// Four upper-case GUID texts without braces.
std::string GenLink() { return Unbraced() + Unbraced() + Unbraced() + Unbraced(); }
// "[" + braced GUID + "+" + braced GUID.
std::string GenDirectory() { return "[" + NewGuidString() + "+" + NewGuidString(); }
// 40 hex digits, then the last four groups of a GUID, each after a dash.
std::string GenConsole() { return HexDigits(40) + Unbraced().substr(8); }
// Two unbraced GUID texts.
std::string GenRelay() { return Unbraced() + Unbraced(); }
// Two unbraced GUID texts.
std::string GenMsn() { return Unbraced() + Unbraced(); }
std::string FixedDbIniKey() { return "E05B7A19C4D23F86A1B7-0D9C5E28F4A73B61C0E9D84F2A57B13C6E90D8A2F4B7"; }
std::string FixedDbPassword() { return "tqk$%^"; }
std::string FixedMailCode() { return "80917"; }
std::string FixedTelephonyKey() { return "{7A2F0C95-E3D1-4B68-9C07-5E1A84D3B62F}"; }

// One lock for all TKeyStore objects, built on first use. It is not recursive: a method holding it
// must not call another that takes it.
std::mutex& StoreLock() {
  static std::mutex m;
  return m;
}
}  // namespace

const std::vector<TKeySpec>& KnownKeys() {
  static const std::vector<TKeySpec> keys = {
      {Keys::CipherIV, &GenIV},
      {Keys::ClientKeyText, &GenClient},
      {Keys::RouterKeyText, &GenLink},
      {Keys::PresenceKeyText, &GenLink},
      {Keys::DirectoryLoginKeyText, &GenDirectory},
      {Keys::ConsoleLoginKeyText, &GenConsole},
      {Keys::DbIniKeyText, &FixedDbIniKey},
      {Keys::DbDefaultPassword, &FixedDbPassword},
      {Keys::MailAccessCode, &FixedMailCode},
      {Keys::TelephonyKeyText, &FixedTelephonyKey},
      {Keys::UpdateKeyText, &GenLink},
      {Keys::RelayServerBindKeyText, &GenRelay},
      {Keys::MsnKeyText, &GenMsn},
  };
  return keys;
}

// Each call runs the generator again, so random kinds give a new value every time and nothing is
// stored.
std::string GenerateKey(const std::string& name) {
  for (const auto& k : KnownKeys())
    if (k.name == name) return k.generate();
  return {};
}

std::string TKeyStore::FileName() const {
  std::lock_guard g(StoreLock());
  return FFileName.empty() ? ProgramFolder() + "keys.ini" : FFileName;
}

void TKeyStore::SetFileName(const std::string& path) {
  std::lock_guard g(StoreLock());
  FFileName = path;
  // Forgets everything tied to the old path, values placed by Set included, so that the next Find
  // reads the new file.
  FLoaded = false;
  FLoadError.clear();
  FValues.clear();
}

// The caller must hold StoreLock. File values are laid over those already in FValues; Load clears
// the map first to get a fresh set.
bool TKeyStore::LoadLocked() {
  // Repeats the choice made in FileName, since calling that here would lock the mutex twice.
  const std::string file = FFileName.empty() ? ProgramFolder() + "keys.ini" : FFileName;
  FLoadError.clear();
  struct stat st {};
  // Any permission bit for group or others refuses the file: 0640 leaves 040 and fails, 0600
  // leaves 0 and passes. If stat itself fails, the read below reports the file as missing.
  if (::stat(file.c_str(), &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    FLoadError = fmt::format("keys.ini {} has mode {:04o}: it must be readable by its owner only (mode 0600, chmod 600 {})", file,
                             st.st_mode & 07777, file);
    SysLog().LogByTime(FLoadError + "; stopping");
    return false;
  }
  auto text = LoadFileBytes(file);
  if (!text) {
    SysLog().LogByTime("keys.ini not found: " + file);
    return false;
  }
  TIniFile ini = TIniFile::Parse(*text);
  for (const auto& k : ini.Keys(kSection))
    if (auto v = ini.Read(kSection, k)) FValues[k] = *v;
  // Reached only after a successful read, so a store not yet loaded tries the file again at the
  // next Find.
  FLoaded = true;
  return true;
}

bool TKeyStore::Load() {
  std::lock_guard g(StoreLock());
  FValues.clear();
  return LoadLocked();
}

std::optional<std::string> TKeyStore::Find(const std::string& name) {
  std::lock_guard g(StoreLock());
  if (!FLoaded && !LoadLocked()) return std::nullopt;
  auto it = FValues.find(name);
  // An empty value counts as absent, the same test WriteKeysFile uses to decide what to fill in.
  if (it == FValues.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

std::string TKeyStore::LoadError() const {
  std::lock_guard g(StoreLock());
  return FLoadError;
}

std::string TKeyStore::Require(const std::string& name) {
  if (auto v = Find(name)) return *v;
  // A refused file was already logged by LoadLocked, so only stderr is written here; a missing
  // file or key is logged below. Both exit with status 3.
  if (const std::string why = LoadError(); !why.empty()) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::exit(3);
  }
  SysLog().LogByTime("keys.ini lacks the key " + name + " (" + FileName() + "); stopping");
  std::fprintf(stderr, "keys.ini lacks the key %s (%s)\n", name.c_str(), FileName().c_str());
  std::exit(3);
}

void TKeyStore::Set(const std::string& name, const std::string& value) {
  std::lock_guard g(StoreLock());
  // Marks the store as loaded, so a later Find does not read the file over the values set here.
  FLoaded = true;
  FValues[name] = value;
}

TKeyStore& KeyStore() {
  static TKeyStore store;
  return store;
}

bool WriteKeysFile(const std::string& path) {
  // The file is created and narrowed to its owner before any key is written into it, and the mode
  // is set again after the update.
  IniStore::Touch(path);
  ::chmod(path.c_str(), 0600);
  const bool ok = IniStore::Update(path, [](TIniFile& ini) {
    for (const auto& k : KnownKeys()) {
      auto v = ini.Read(kSection, k.name);
      // Only absent or blank keys get a value, so running this again leaves existing secrets as
      // they are.
      if (!v || v->empty()) ini.Write(kSection, k.name, k.generate());
    }
  });
  ::chmod(path.c_str(), 0600);
  return ok;
}
