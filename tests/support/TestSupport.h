#pragma once
// Shared test fixtures.
#include <cstdint>
#include <string>

/// A fresh temporary folder, removed with everything under it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

/// Writes a keys.ini with fresh values into folder and points the process's key store at it.
/// Also sends the process's log and configuration into that folder. Returns the keys.ini path.
std::string InstallTestKeys(const std::string& folder);

/// A TCP port on 127.0.0.1 that was free a moment ago.
uint16_t FreeTcpPort();
