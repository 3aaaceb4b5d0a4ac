#pragma once
// TWinMailPlugin: pushes account records to the mail server's plugin (winmail_plugin.so
// in the server folder), when it is installed.
#include <mutex>
#include <string>

#include "mail/OutsideLibrary.h"

class TWinMailPlugin {
 public:
  /// Folder: the server folder (trailing '/'); CallLock serialises every call into an
  /// outside library. Reads [WinMailServer] ip, port and domain.
  TWinMailPlugin(const std::string& Folder, std::mutex& CallLock);

  /// The account record: action 1 new account, 5 password change.
  std::string BuildRecord(int Action, const std::string& RealName, const std::string& UserName, const std::string& Password,
                          const std::string& NewPassword) const;
  /// Calls "MailUser" (access code from keys.ini, the record) when the plugin is there and
  /// logs the result with the record, its passwords left out. Any thread.
  void PushuserToWinMail(int Action, const std::string& RealName, const std::string& UserName, const std::string& Password,
                         const std::string& NewPassword);
  const std::string& MailServer() const { return FMailServer; }
  const std::string& MailDomain() const { return FMailDomain; }

 private:
  TOutsideLibrary FLibrary;
  std::mutex& FCallLock;
  std::string FMailServer, FMailDomain;
};
