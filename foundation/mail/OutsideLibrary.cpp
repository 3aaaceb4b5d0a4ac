/*
 * The library is loaded at the first request for a symbol and closed by the destructor, so a
 * returned pointer must not be used after this object is gone.
 */
#include "mail/OutsideLibrary.h"

#include <dlfcn.h>

#include <filesystem>

#include "log/SysLog.h"

TOutsideLibrary::~TOutsideLibrary() {
  if (FHandle) ::dlclose(FHandle);
}

void* TOutsideLibrary::Symbol(const char* Name) {
  std::lock_guard<std::mutex> g(FLock);
  if (!FHandle) {
    std::error_code ec;
    // A missing file is passed over without a log line.
    if (!std::filesystem::exists(FFileName, ec)) return nullptr;
    FHandle = ::dlopen(FFileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!FHandle) {
      const char* e = ::dlerror();
      SysLog().LogByTime("Load " + FFileName + " failed: " + (e ? e : ""));
      return nullptr;
    }
  }
  return ::dlsym(FHandle, Name);
}
