/*
 * Looks up one ini value for the add form and falls back to a constant, so callers never get empty
 * text.
 */
#include "console/ui/core/EmpAddSettings.h"

#include "config/IniFile.h"

namespace corlane {

namespace {
constexpr const char* kDefaultInitPassword = "pond_480273";
}

std::string ReadInitPassword(const TConsoleFolder& Folder) {
  const TIniFile ini = IniStore::Load(Folder.ZvServerIni());
  auto v = ini.Read("EmpAdd", "InitPassword");
  if (!v || v->empty()) return kDefaultInitPassword;
  return *v;
}

}  // namespace corlane
