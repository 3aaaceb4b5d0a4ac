#pragma once
// The library's state from load to unload: the pools, the id service, the request
// dictionary, the callback cell, the cached user total, the login cache and the mail plugin.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "GlobalIDService.h"
#include "db/ConnectionPool.h"
#include "db/QryPool.h"
#include "dbhandle/DbHandleDispatcher.h"
#include "export/TessaloyExports.h"
#include "login/EmpAnalysStore.h"
#include "login/LoginCache.h"
#include "login/LoginSettings.h"
#include "mail/WinMailPlugin.h"

namespace tessaloy {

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
  /// winmail_plugin.so of the server's folder, loaded once at its first use; every call
  /// into it holds one lock. Any thread.
  TWinMailPlugin& MailPlugin();
  /// The server's folder (trailing '/'), where data/ and communication.ini live.
  const std::string& Folder() const { return FFolder; }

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
  std::string FFolder;
  std::mutex FMailCallLock;
  std::once_flag FMailOnce;
  std::unique_ptr<TWinMailPlugin> FMailPlugin;
};

/// The loaded library's state.
TTessaloyLibrary& Library();

}  // namespace tessaloy
