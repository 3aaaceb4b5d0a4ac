#pragma once
// The login settings of config.ini ([LoginMode], [loginserver], [IMAnalyse]), parsed again
// whenever the file changes on disk.
#include <climits>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "config/ConfigKey.h"

namespace tessaloy {

/// The library's keys of config.ini.
namespace LoginKeys {
inline constexpr TIntKey ValidateMode{"LoginMode", "ValidateMode", 1, INT32_MIN, INT32_MAX};
inline constexpr TIntKey Check{"loginserver", "check", 0, INT32_MIN, INT32_MAX};
inline constexpr TTextKey LdapIp{"loginserver", "ldapip", "127.0.0.1:389"};
inline constexpr TTextKey LdapBase{"loginserver", "ldapbase", "ou=people,dc=orv,dc=local"};
/// 1 records the last activity of each login. The login path reads it without writing it
/// back (absent: each path has its own default); AnalysLastActive reads it with Default 0.
inline constexpr TIntKey LoginAnalyse{"IMAnalyse", "loginanalyse", 0, INT32_MIN, INT32_MAX};
}  // namespace LoginKeys

struct TLoginSettingValues {
  int ValidateMode = 1;  // only the low 8 bits count
  int Check = 0;         // 0 challenge digest, 1 directory, other values refuse
  std::string LdapIp;
  std::string LdapBase;
  std::optional<int> LoginAnalyse;  // absent: each path has its own default
  int Mode() const { return ValidateMode & 0xFF; }
};

class TLoginSettings {
 public:
  static constexpr const char* kDefaultLdapIp = LoginKeys::LdapIp.Default;
  static constexpr const char* kDefaultLdapBase = LoginKeys::LdapBase.Default;

  /// The current values (missing keys are written back with their defaults). Any thread.
  TLoginSettingValues Values();

 private:
  std::once_flag FFileOnce;
  std::string FFile;
  std::mutex FLock;
  // What identifies one version of the file on disk.
  struct TStamp {
    uint64_t Dev = 0;
    uint64_t Ino = 0;
    int64_t Size = 0;
    int64_t MtimeNs = 0;
    int64_t CtimeNs = 0;
    bool operator==(const TStamp&) const = default;
  };
  static std::optional<TStamp> StampOf(const std::string& file);

  std::optional<TStamp> FStamp;  // the file the values were read from
  TLoginSettingValues FValues;
};

}  // namespace tessaloy
