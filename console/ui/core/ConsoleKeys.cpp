/*
 * Reads three named texts from a key file into one record, keeps a process-wide copy and enciphers
 * the login password with it. Loading is all or nothing: the first absent or empty entry ends it
 * with an error. Until SetConsoleKeys runs, the shared record holds empty texts.
 */
#include "console/ui/core/ConsoleKeys.h"

#include "base/Digest.h"
#include "base/KeyStore.h"
#include "base/StringCipher.h"

namespace corlane {

namespace {
TConsoleKeys GKeys;
}

std::optional<TConsoleKeys> TConsoleKeys::Load(const std::string& File, std::string& Error) {
  TKeyStore store;
  store.SetFileName(File);
  if (!store.Load()) {
    // An empty LoadError is reported as a missing file; otherwise the store's own text is passed
    // on.
    Error = store.LoadError().empty() ? "缺少密钥文件：" + File : store.LoadError();
    return std::nullopt;
  }
  TConsoleKeys k;
  for (auto [name, value] : {std::pair{Keys::ConsoleLoginKeyText, &k.LoginKeyText}, std::pair{Keys::CipherIV, &k.CipherIV},
                             std::pair{Keys::MsnKeyText, &k.MsnKeyText}}) {
    auto v = store.Find(name);
    if (!v || v->empty()) {
      Error = "密钥文件 " + File + " 缺少 " + name;
      return std::nullopt;
    }
    *value = *v;
  }
  return k;
}

std::string TConsoleKeys::LoginPassword(const std::string& Password) const {
  return EncryptStringIV(MD5String(Password), LoginKeyText, CipherIV);
}

const TConsoleKeys& ConsoleKeys() { return GKeys; }
void SetConsoleKeys(const TConsoleKeys& Keys) { GKeys = Keys; }

}  // namespace corlane
