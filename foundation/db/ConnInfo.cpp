/*
 * Reads the database settings from an INI file into a TConnInfoRecord, filling gaps with defaults.
 * TDbIniOptions decides the path, the default host and whether the environment may override the
 * host; ReadDbIni then converts the texts through ToInt, ToSeconds and ParseHostList. The password
 * comes from the file or the key store and is deciphered if the file says so. When the file does
 * not exist, ReadDbIni finally creates it from the kKeys table.
 */
#include "ConnInfo.h"

#include <cstdlib>
#include <filesystem>

#include "base/FileUtils.h"
#include "base/KeyStore.h"
#include "base/StringCipher.h"
#include "base/TextUtils.h"
#include "config/IniFile.h"
#include "log/SysLog.h"

namespace {

constexpr const char* kSection = "Database";

// Every key of [Database] with its default (Host and Password are filled in per call).
struct TDbIniKey {
  const char* name;
  const char* def;
};
// A null default marks a value known only at run time, which ReadDbIni supplies while writing the
// file.
constexpr TDbIniKey kKeys[] = {
    {"Host", nullptr},         {"Port", "3306"},       {"UID", "root"},       {"Database", "orv"},
    {"DataBaseType", "MySQL"}, {"PWDecrypt", "0"},     {"Password", nullptr}, {"ConnectTimeout", "5"},
    {"ReadTimeout", "60"},     {"WriteTimeout", "60"}, {"FailoverHosts", ""},
};

int ToInt(const std::string& text, int def) {
  std::string t = TrimString(text);
  if (t.empty()) return def;
  char* end = nullptr;
  long v = std::strtol(t.c_str(), &end, 10);
  // Trailing characters make the whole text invalid: "3306x" gives def, not 3306.
  return (end && *end == 0) ? static_cast<int>(v) : def;
}

unsigned ToSeconds(const std::string& text, unsigned def) {
  int v = ToInt(text, static_cast<int>(def));
  // Zero, negative and over-long values fall back to the default, so with def 60 both "0" and
  // "7200" give 60.
  return v > 0 && v <= 3600 ? static_cast<unsigned>(v) : def;
}

}  // namespace

std::vector<std::pair<std::string, int>> ParseHostList(const std::string& List, int DefaultPort) {
  std::vector<std::pair<std::string, int>> hosts;
  size_t at = 0;
  // The <= lets an empty list or a trailing comma make one last pass with an empty item; at then
  // becomes size + 1 and ends the loop.
  while (at <= List.size()) {
    size_t end = List.find(',', at);
    if (end == std::string::npos) end = List.size();
    const std::string item = TrimString(List.substr(at, end - at));
    at = end + 1;
    if (item.empty()) continue;
    const size_t colon = item.rfind(':');
    std::string host = colon == std::string::npos ? item : TrimString(item.substr(0, colon));
    // A port that is not a number becomes -1 and fails the range check below. With DefaultPort
    // 3306, "a, b:3307, c:x" gives a:3306 and b:3307.
    const int port = colon == std::string::npos ? DefaultPort : ToInt(item.substr(colon + 1), -1);
    if (host.empty() || port <= 0 || port > 65535) continue;
    hosts.emplace_back(std::move(host), port);
  }
  return hosts;
}

TDbIniOptions TDbIniOptions::Server(std::string fileName) { return TDbIniOptions{std::move(fileName), "127.0.0.1", true}; }

TDbIniOptions TDbIniOptions::Library(std::string fileName) { return TDbIniOptions{std::move(fileName), "db", false}; }

std::string TDbIniOptions::Path() const { return FileName.empty() ? ProgramFolder() + "db.ini" : FileName; }

bool ReadDbIni(const TDbIniOptions& options, TConnInfoRecord& info) {
  const std::string path = options.Path();
  const TIniFile ini = IniStore::Load(path);
  auto read = [&](const char* key) { return ini.Read(kSection, key); };

  info.HostName = read("Host").value_or(options.DefaultHost);
  if (options.UseDbHostEnv) {
    const char* env = std::getenv("DB_HOST");
    // A DB_HOST that is set but empty does not replace the host.
    if (env && *env) info.HostName = env;
  }
  info.Port = ToInt(read("Port").value_or(""), 3306);
  info.UserName = read("UID").value_or("root");
  info.DBName = read("Database").value_or("orv");
  info.MyDataBase = UpperCase(read("DataBaseType").value_or("MySQL"));
  info.ConnectTimeout = ToSeconds(read("ConnectTimeout").value_or(""), 5);
  info.ReadTimeout = ToSeconds(read("ReadTimeout").value_or(""), 60);
  info.WriteTimeout = ToSeconds(read("WriteTimeout").value_or(""), 60);
  // Port must be read before this line, as it is the default for failover items without their own.
  info.FailoverHosts = ParseHostList(read("FailoverHosts").value_or(""), info.Port);

  const int pwDecrypt = ToInt(read("PWDecrypt").value_or(""), 0);
  auto stored = read("Password");
  // A Password key that is present but empty means an empty password; the key store is asked only
  // when the key is absent.
  std::string password = stored ? *stored : KeyStore().Require(Keys::DbDefaultPassword);
  bool ok = true;
  if (pwDecrypt == 0) {
    info.Password = password;
  } else if (pwDecrypt == 1) {
    try {
      info.Password = DecryptString(password, KeyStore().Require(Keys::DbIniKeyText));
    } catch (const std::exception&) {
      info.Password.clear();
      SysLog().LogByTime("db.ini: Password cannot be deciphered");
      ok = false;
    }
  } else {
    info.Password.clear();
  }

  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    // This is the host in effect, so a DB_HOST override is what gets written to the new file.
    const std::string host = info.HostName;
    IniStore::Update(path, [&](TIniFile& f) {
      if (!f.Sections().empty()) return;  // another writer came first
      for (const auto& key : kKeys) {
        std::string value = key.def ? key.def : "";
        if (std::string(key.name) == "Host") value = host;
        if (std::string(key.name) == "Password") value = KeyStore().Require(Keys::DbDefaultPassword);
        f.Write(kSection, key.name, value);
      }
    });
    // The new file holds a password, so its access is cut to reading and writing by the owner.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ec);
  }
  return ok;
}
