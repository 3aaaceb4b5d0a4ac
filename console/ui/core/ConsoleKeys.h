#pragma once
// The console's secrets from keys.ini in its folder (the server's layout): the login key text
// the manager password is enciphered under, the key text of stored MSN passwords, and the
// cipher's IV.
#include <optional>
#include <string>

namespace corlane {

struct TConsoleKeys {
  std::string LoginKeyText;
  std::string CipherIV;
  std::string MsnKeyText;

  /// The keys of File; nullopt with Error (naming the file) when it is missing, refused or
  /// lacks one of them.
  static std::optional<TConsoleKeys> Load(const std::string& File, std::string& Error);
  /// "PassWord" of "LogIn": the enciphered upper-case MD5 of the password.
  std::string LoginPassword(const std::string& Password) const;
};

/// The keys the running console loaded (set once at start). Main thread.
const TConsoleKeys& ConsoleKeys();
void SetConsoleKeys(const TConsoleKeys& Keys);

}  // namespace corlane
