#pragma once
// The telephony account of communication.ini beside the server, read on every request
// (missing keys are written back with their defaults).
#include <string>

namespace tessaloy {

struct TTelephonySettings {
  std::string VoipUserID;
  std::string VOIPPassWord;
  std::string OperateCommIPNet;

  /// Folder: the server's folder (trailing '/'). A file this call creates is made 0600,
  /// since it holds a password. Any thread.
  static TTelephonySettings FromFile(const std::string& Folder);
};

}  // namespace tessaloy
