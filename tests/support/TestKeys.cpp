/*
 * Writes the key file first, then names it to the key store, and only then loads it.
 */
#include "TestKeys.h"

#include "base/KeyStore.h"
#include "config/PubConfiger.h"
#include "log/SysLog.h"

std::string InstallTestKeys(const std::string& folder) {
  const std::string keys = folder + "/keys.ini";
  WriteKeysFile(keys);
  KeyStore().SetFileName(keys);
  KeyStore().Load();
  PubConfiger().SetConfigFile(folder + "/config.ini");
  SysLog().SetLogDir(folder + "/logs");
  return keys;
}
