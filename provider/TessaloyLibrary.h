#pragma once
// The library's state from load to unload: the pools, the id service, the request
// dictionary, the callback cell, the cached user total and the login cache.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "GlobalIDService.h"
#include "db/ConnectionPool.h"
#include "db/QryPool.h"
#include "dbhandle/DbHandleDispatcher.h"
#include "export/TessaloyExports.h"
#include "login/EmpAnalysStore.h"
#include "login/LoginCache.h"
#include "login/LoginSettings.h"

class TTessaloyLibrary {
 public:
  TTessaloyLibrary();
  ~TTessaloyLibrary();
  TTessaloyLibrary(const TTessaloyLibrary&) = delete;
  TTessaloyLibrary& operator=(const TTessaloyLibrary&) = delete;

  TConnectionPool& ConnectionPool() { return FConnectionPool; }
  TQryPool& QryPool() { return FQryPool; }
  TGlobalIDService& GlobalIDs() { return FGlobalIDs; }
  const TDbHandleDispatcher& Dispatcher() const { return FDispatcher; }
  TLoginCache& LoginCache() { return FLoginCache; }
  TLoginSettings& LoginSettings() { return FLoginSettings; }
  /// The analysis store, created at its first use. Any thread.
  TEmpAnalysStore& EmpAnalysStore();

  std::atomic<TDbHandleCallback> Callback{nullptr};
  std::atomic<int32_t> UserTotal{0};  // 0: not computed

 private:
  TConnectionPool FConnectionPool;
  TQryPool FQryPool;
  TGlobalIDService FGlobalIDs;
  TDbHandleDispatcher FDispatcher;
  TLoginCache FLoginCache;
  TLoginSettings FLoginSettings;
  std::once_flag FAnalysOnce;
  std::unique_ptr<TEmpAnalysStore> FEmpAnalysStore;
};

/// The loaded library's state.
TTessaloyLibrary& Library();
