#pragma once
// The login settings of config.ini ([LoginMode], [loginserver], [IMAnalyse]), parsed again
// whenever the file's bytes change.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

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
  static constexpr const char* kDefaultLdapIp = "127.0.0.1:389";
  static constexpr const char* kDefaultLdapBase = "ou=people,dc=orv,dc=local";

  /// The current values (missing keys are written back with their defaults). Any thread.
  TLoginSettingValues Values();

 private:
  std::once_flag FFileOnce;
  std::string FFile;
  std::mutex FLock;
  std::optional<std::string> FRaw;  // the file's bytes the values were read from
  TLoginSettingValues FValues;
};
