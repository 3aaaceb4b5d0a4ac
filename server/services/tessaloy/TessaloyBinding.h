#pragma once
// TTessaloyBinding: libTessaloy.so loaded from the server's folder, every export looked up
// by name, and one safe wrapper per export. An export the library lacks stays unbound: its
// wrapper does nothing and yields nothing (nullopt, 0 or false).
#include <cstdint>
#include <optional>
#include <string>

#include "export/TessaloyExports.h"

struct TTessaloyExportTable {
#define TESSALOY_POINTER(name, ret, args) T##name##Fn name = nullptr;
  TESSALOY_EXPORTS(TESSALOY_POINTER)
#undef TESSALOY_POINTER
};

class TTessaloyBinding {
 public:
  static constexpr const char* kLibraryFile = "libTessaloy.so";

  TTessaloyBinding() = default;
  ~TTessaloyBinding();
  TTessaloyBinding(const TTessaloyBinding&) = delete;
  TTessaloyBinding& operator=(const TTessaloyBinding&) = delete;

  /// Loads libTessaloy.so from folder (the program's folder when empty) and binds every
  /// export; does nothing when loaded. Throws "Failed to load Tessaloy.dll". Start-up only.
  void Load(const std::string& folder = {});
  /// Frees the library; the bindings are cleared. Shutdown only.
  void Unload();
  bool Loaded() const { return FHandle != nullptr; }
  /// The bound pointers (nullptr where the library lacks the export). Any thread.
  const TTessaloyExportTable& Exports() const { return FExports; }

  // The wrappers. Any thread, no lock. Text results are copied and handed back at once.
  void DllFreeMem(void* p) const;
  std::optional<std::string> ValidateUserEx(const std::string& data) const;
  std::optional<std::string> GetCompanysAndViews(int32_t userId) const;
  std::optional<std::string> GetViewsDetail(int32_t viewId) const;
  std::optional<std::string> GetCompanyTree(int32_t companyId, int32_t viewId) const;
  std::optional<std::string> GetDeptTree(const std::string& deptId, int32_t companyId, int32_t viewId) const;
  std::optional<std::string> GetDeptEmployee(const std::string& deptId, int32_t companyId, int32_t viewId) const;
  std::optional<std::string> GetEmployeesByDeptEID(const std::string& data) const;
  std::optional<std::string> GetFriendsDetail(const std::string& data) const;
  std::optional<std::string> GetWebIntegrateAndMessagePortal(const std::string& data) const;
  void dbhandle(const std::string& heads, const void* data, int32_t size, const char* context) const;
  void SetDbHandleCallback(TDbHandleCallback callback) const;
  void OfflineFileConfirm(const std::string& data) const;
  void OfflineFileStoreRelation(const std::string& data) const;
  /// 1 stored (or refused for good), 0 not written: a retry may succeed; 0 when unbound.
  int32_t OfflineMessageStore(const std::string& data) const;
  std::optional<std::string> OfflineMessagePickUp(const std::string& data) const;
  void OfflineMessageConfirm(const std::string& data) const;
  int32_t GetUserTotal() const;
  int32_t GetGlobalID(int32_t idType) const;
  void RefreshUserCache() const;
  bool AnalysLastActive(const std::string& data) const;

 private:
  /// Copies a result and hands it back through DllFreeMem (nil included).
  std::optional<std::string> TakeResult(char* p) const;
  void* FHandle = nullptr;
  TTessaloyExportTable FExports;
};
