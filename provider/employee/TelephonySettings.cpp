/*
 * Reads the telephony account and the router address from communication.ini into a new struct on
 * each call, so an edit of the file takes effect at the next one.
 */
#include "employee/TelephonySettings.h"

#include <sys/stat.h>

#include <filesystem>

#include "config/ConfigKey.h"
#include "config/PubConfiger.h"

namespace tessaloy {

namespace {
// The keys of communication.ini.
namespace TelephonyKeys {
constexpr TTextKey VoipUserID{"voip", "VoipUserID", ""};
constexpr TTextKey VOIPPassWord{"voip", "VOIPPassWord", ""};
constexpr TTextKey OperateCommIPNet{"router", "OperateCommIPNet", "127.0.0.1"};
}  // namespace TelephonyKeys
}  // namespace

TTelephonySettings TTelephonySettings::FromFile(const std::string& Folder) {
  const std::string file = Folder + "communication.ini";
  std::error_code ec;
  // Must come before the reads, which can create the file. Afterwards a new file could not be told
  // from an old one, whose mode is left alone.
  const bool existed = std::filesystem::exists(file, ec);
  TPubConfiger ini;
  ini.SetConfigFile(file);
  TTelephonySettings s;
  s.VoipUserID = TelephonyKeys::VoipUserID.Read(ini);
  s.VOIPPassWord = TelephonyKeys::VOIPPassWord.Read(ini);
  s.OperateCommIPNet = TelephonyKeys::OperateCommIPNet.Read(ini);
  if (!existed) ::chmod(file.c_str(), 0600);
  return s;
}

}  // namespace tessaloy
