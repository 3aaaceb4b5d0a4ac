#include "employee/TelephonySettings.h"

#include <sys/stat.h>

#include <filesystem>

#include "config/PubConfiger.h"

namespace {
struct TSettingDef {
  const char* Section;
  const char* Key;
  const char* Default;
  std::string TTelephonySettings::*Field;
};

constexpr TSettingDef kSettings[] = {
    {"voip", "VoipUserID", "", &TTelephonySettings::VoipUserID},
    {"voip", "VOIPPassWord", "", &TTelephonySettings::VOIPPassWord},
    {"router", "OperateCommIPNet", "127.0.0.1", &TTelephonySettings::OperateCommIPNet},
};
}  // namespace

TTelephonySettings TTelephonySettings::FromFile(const std::string& Folder) {
  const std::string file = Folder + "communication.ini";
  std::error_code ec;
  const bool existed = std::filesystem::exists(file, ec);
  TPubConfiger ini;
  ini.SetConfigFile(file);
  TTelephonySettings s;
  for (const auto& d : kSettings) s.*d.Field = ini.GetString(d.Section, d.Key, d.Default);
  if (!existed) ::chmod(file.c_str(), 0600);
  return s;
}
