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
  v.ValidateMode = LoginKeys::ValidateMode.Read(PubConfiger());
  v.Check = LoginKeys::Check.Read(PubConfiger());
  v.LdapIp = TrimString(LoginKeys::LdapIp.Read(PubConfiger()));
  v.LdapBase = TrimString(LoginKeys::LdapBase.Read(PubConfiger()));
  // Read without writing back: the database path defaults to 1, the cache path to 0.
  try {
    if (auto text = IniStore::Load(file).Read(LoginKeys::LoginAnalyse.Section, LoginKeys::LoginAnalyse.Key)) {
      const std::string t = TrimString(*text);
      if (IsDecimalText(t) && t.size() < 10) v.LoginAnalyse = std::stoi(t);
    }
  } catch (...) {
  }
  FValues = v;
  FRaw = LoadFileBytes(file);  // after the write-back of defaults
  return FValues;
}
