/*
 * Holds one folder object for the process, made from ProgramFolder() on first use unless
 * SetConsoleFolder came earlier.
 */
#include "console/ui/core/ConsoleFolder.h"

#include <memory>

#include "base/FileUtils.h"

namespace corlane {

namespace {
std::unique_ptr<TConsoleFolder>& Current() {
  static std::unique_ptr<TConsoleFolder> f;
  return f;
}
}  // namespace

TConsoleFolder::TConsoleFolder(std::string Folder) : FFolder(std::move(Folder)) {
  if (FFolder.empty() || FFolder.back() != '/') FFolder += '/';
}

const TConsoleFolder& ConsoleFolder() {
  auto& f = Current();
  if (!f) f = std::make_unique<TConsoleFolder>(ProgramFolder());
  return *f;
}

// The old object is destroyed here, so a reference from ConsoleFolder() must not be kept across
// this call.
void SetConsoleFolder(const std::string& Folder) { Current() = std::make_unique<TConsoleFolder>(Folder); }

}  // namespace corlane
