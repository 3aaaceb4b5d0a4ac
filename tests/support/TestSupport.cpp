/*
 * Gives tests a temporary folder, keys kept in a folder, and a free TCP port. InstallTestKeys
 * redirects process-wide objects, so its effect outlasts the call and the last folder given wins.
 */
#include "TestSupport.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "base/KeyStore.h"
#include "config/PubConfiger.h"
#include "log/SysLog.h"

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "orvtest-XXXXXX").string();
  // mkdtemp replaces the six X's in tmpl itself, so the path is taken from it afterwards.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string InstallTestKeys(const std::string& folder) {
  const std::string keys = folder + "/keys.ini";
  WriteKeysFile(keys);
  KeyStore().SetFileName(keys);
  KeyStore().Load();
  PubConfiger().SetConfigFile(folder + "/config.ini");
  SysLog().SetLogDir(folder + "/logs");
  return keys;
}

// The socket is closed before the return, so the number is free but not reserved; the caller
// should bind it soon.
uint16_t FreeTcpPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("no free port");
  }
  ::close(fd);
  return ntohs(a.sin_port);
}
