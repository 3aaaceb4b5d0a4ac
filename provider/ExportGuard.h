#pragma once
// The boundary rules shared by every export: result blocks, and no exception crossing.
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "log/SysLog.h"

namespace tessaloy {

/// A new block holding text and a terminating zero, freed by DllFreeMem.
char* NewResultText(std::string_view text);
/// Frees a block of NewResultText; nullptr is allowed.
void FreeResultText(void* p);

/// True when token is exactly the export's token.
inline bool TokenMatches(const char* token, const char* expected) {
  return token != nullptr && std::strcmp(token, expected) == 0;
}

/// Runs work; an exception is logged as "<name>, error <message>" and def is returned.
template <class R, class F>
R GuardExport(const char* name, R def, F&& work) noexcept {
  try {
    return work();
  } catch (const std::exception& e) {
    try {
      SysLog().LogByTime(std::string(name) + ", error " + e.what());
    } catch (...) {
    }
  } catch (...) {
    try {
      SysLog().LogByTime(std::string(name) + ", error unknown exception");
    } catch (...) {
    }
  }
  return def;
}

/// The same for procedures.
template <class F>
void GuardProc(const char* name, F&& work) noexcept {
  GuardExport<int>(name, 0, [&] {
    work();
    return 0;
  });
}

}  // namespace tessaloy
