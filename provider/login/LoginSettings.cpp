#include "login/LoginSettings.h"

#include <sys/stat.h>

#include "base/TextUtils.h"
#include "config/IniFile.h"
#include "config/PubConfiger.h"

namespace tessaloy {

TLoginSettingValues TLoginSettings::Values() {
  // The library's configuration file does not move while it is loaded.
  std::call_once(FFileOnce, [this] { FFile = PubConfiger().ConfigFile(); });
  const std::string& file = FFile;
  // The file is replaced whole by every writer: a new inode, size or change time tells that
  // it changed, so a login costs one stat instead of reading the file.
  const auto stamp = StampOf(file);
  std::lock_guard g(FLock);
  if (stamp && FStamp && *stamp == *FStamp) return FValues;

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
  FStamp = StampOf(file);  // after the write-back of defaults
  return FValues;
}

std::optional<TLoginSettings::TStamp> TLoginSettings::StampOf(const std::string& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return TStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
                static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

}  // namespace tessaloy
