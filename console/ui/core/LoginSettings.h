#pragma once
// zvserver.ini [login] and the address history iplist of the console's folder. Read with the
// INI layer's plain reader (nothing is written back on reading); written at once.
#include <string>
#include <vector>

#include "console/ui/core/ConsoleFolder.h"

namespace corlane {

struct TLoginSettings {
  std::string ip = "127.0.0.1";
  int32_t port = 211;
  std::string username;
  bool saveps = false;
  std::string password;         // plain; read only when saveps
  bool passwordLegacy = false;  // the stored value was plain Base64
  std::string eid;
};

/// The [login] values; unreadable ones give the defaults.
TLoginSettings ReadLoginSettings(const TConsoleFolder& Folder);

/// What the login form writes (texts trimmed by the caller).
struct TLoginSave {
  std::string ip, port, username, eid;
  bool saveps = false;
  std::string password;
};
/// Writes [login]: the password (protected) only while saveps; unticked, a plain Base64 value
/// of an earlier version is removed and a protected one left alone. False on a write failure.
bool WriteLoginSettings(const TConsoleFolder& Folder, const TLoginSave& Values);

/// The addresses of iplist in file order (none when missing).
std::vector<std::string> LoadServerList(const TConsoleFolder& Folder);
/// Rewrites iplist with Items, one a line.
bool SaveServerList(const TConsoleFolder& Folder, const std::vector<std::string>& Items);

}  // namespace corlane
