#include "login/LoginSettings.h"

#include "base/FileUtils.h"
#include "base/TextUtils.h"
#include "config/IniFile.h"
#include "config/PubConfiger.h"

TLoginSettingValues TLoginSettings::Values() {
  // The library's configuration file does not move while it is loaded.
  std::call_once(FFileOnce, [this] { FFile = PubConfiger().ConfigFile(); });
  const std::string& file = FFile;
  // The file is replaced whole by every writer, so its bytes tell whether anything changed.
  auto raw = LoadFileBytes(file);
  std::lock_guard g(FLock);
  if (raw && FRaw && *raw == *FRaw) return FValues;

  TLoginSettingValues v;
  v.ValidateMode = PubConfiger().GetInteger("LoginMode", "ValidateMode", 1);
  v.Check = PubConfiger().GetInteger("loginserver", "check", 0);
  v.LdapIp = TrimString(PubConfiger().GetString("loginserver", "ldapip", kDefaultLdapIp));
  v.LdapBase = TrimString(PubConfiger().GetString("loginserver", "ldapbase", kDefaultLdapBase));
  // Read without writing back: the database path defaults to 1, the cache path to 0.
  try {
    if (auto text = IniStore::Load(file).Read("IMAnalyse", "loginanalyse")) {
      const std::string t = TrimString(*text);
      if (IsDecimalText(t) && t.size() < 10) v.LoginAnalyse = std::stoi(t);
    }
  } catch (...) {
  }
  FValues = v;
  FRaw = LoadFileBytes(file);  // after the write-back of defaults
  return FValues;
}
