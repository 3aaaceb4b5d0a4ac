/*
 * Loads a shared library at run time, looks up its exports by name into a table of function
 * pointers, and calls them through wrappers that test the pointer first. Text results go through
 * TakeResult, which copies the library's buffer and returns it to the library. No lock guards the
 * table, so Load must finish before other threads use a wrapper, and Unload must wait until their
 * calls have returned.
 */
#include "tessaloy/TessaloyBinding.h"

#include <dlfcn.h>

#include "base/FileUtils.h"
#include "export/TessaloyTokens.h"
#include "log/SysLog.h"

TTessaloyBinding::~TTessaloyBinding() { Unload(); }

void TTessaloyBinding::Load(const std::string& folder) {
  // A second call is ignored even when it names another folder; Unload has to come first.
  if (FHandle) return;
  std::string path = folder.empty() ? ProgramFolder() : folder;
  // "/srv/app" becomes "/srv/app/libTessaloy.so". An empty path gets no slash, and dlopen then
  // searches its usual library directories for the bare file name.
  if (!path.empty() && path.back() != '/') path += '/';
  path += kLibraryFile;
  // RTLD_NOW resolves the library's undefined functions here, so a missing dependency fails at
  // start-up and not in the middle of a call. RTLD_LOCAL keeps its symbols from being used to
  // resolve libraries loaded later.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // Read once and kept, because dlerror clears its message when read and may return null.
    const char* why = ::dlerror();
    SysLog().LogByTime("dlopen " + path + ": " + (why ? why : "unknown error"));
    RaiseError("Failed to load Tessaloy.dll");
  }
  FHandle = handle;
  TTessaloyExportTable table;
// For ValidateUserEx this expands to a dlsym lookup of "ValidateUserEx", cast to TValidateUserExFn
// and stored in the member of that name. Member, type and symbol come from one list, so they
// cannot differ. A symbol that is not found leaves null, which the wrappers treat as unbound.
#define TESSALOY_BIND(name, ret, args) table.name = reinterpret_cast<T##name##Fn>(::dlsym(handle, #name));
  TESSALOY_EXPORTS(TESSALOY_BIND)
#undef TESSALOY_BIND
  FExports = table;
}

void TTessaloyBinding::Unload() {
  if (!FHandle) return;
  // Cleared before dlclose, since the pointers would otherwise lead into code that may no longer
  // be mapped.
  FExports = TTessaloyExportTable{};
  ::dlclose(FHandle);
  FHandle = nullptr;
}

// Buffers made by the library must go back through this call: its allocator need not be the one
// this program uses.
void TTessaloyBinding::DllFreeMem(void* p) const {
  if (FExports.DllFreeMem) FExports.DllFreeMem(p);
}

std::optional<std::string> TTessaloyBinding::TakeResult(char* p) const {
  // The guard's destructor runs after the returned string has been built, and also when that copy
  // throws, so the buffer is handed back once on each path.
  struct TFree {
    const TTessaloyBinding* b;
    char* p;
    ~TFree() { b->DllFreeMem(p); }
  } guard{this, p};
  // Null becomes nullopt, which callers can tell from an empty text.
  if (!p) return std::nullopt;
  return std::string(p);
}

std::optional<std::string> TTessaloyBinding::ValidateUserEx(const std::string& data) const {
  if (!FExports.ValidateUserEx) return std::nullopt;
  return TakeResult(FExports.ValidateUserEx(data.c_str(), TessaloyToken::ValidateUserEx));
}

std::optional<std::string> TTessaloyBinding::GetCompanysAndViews(int32_t userId) const {
  if (!FExports.GetCompanysAndViews) return std::nullopt;
  return TakeResult(FExports.GetCompanysAndViews(userId, TessaloyToken::GetCompanysAndViews));
}

std::optional<std::string> TTessaloyBinding::GetViewsDetail(int32_t viewId) const {
  if (!FExports.GetViewsDetail) return std::nullopt;
  return TakeResult(FExports.GetViewsDetail(viewId, TessaloyToken::GetViewsDetail));
}

std::optional<std::string> TTessaloyBinding::GetCompanyTree(int32_t companyId, int32_t viewId) const {
  if (!FExports.GetCompanyTree) return std::nullopt;
  return TakeResult(FExports.GetCompanyTree(companyId, viewId, TessaloyToken::GetCompanyTree));
}

std::optional<std::string> TTessaloyBinding::GetDeptTree(const std::string& deptId, int32_t companyId, int32_t viewId) const {
  if (!FExports.GetDeptTree) return std::nullopt;
  return TakeResult(FExports.GetDeptTree(deptId.c_str(), companyId, viewId, TessaloyToken::GetDeptTree));
}

std::optional<std::string> TTessaloyBinding::GetDeptEmployee(const std::string& deptId, int32_t companyId, int32_t viewId) const {
  if (!FExports.GetDeptEmployee) return std::nullopt;
  return TakeResult(FExports.GetDeptEmployee(deptId.c_str(), companyId, viewId, TessaloyToken::GetDeptEmployee));
}

std::optional<std::string> TTessaloyBinding::GetEmployeesByDeptEID(const std::string& data) const {
  if (!FExports.GetEmployeesByDeptEID) return std::nullopt;
  return TakeResult(FExports.GetEmployeesByDeptEID(data.c_str(), TessaloyToken::GetEmployeesByDeptEID));
}

std::optional<std::string> TTessaloyBinding::GetFriendsDetail(const std::string& data) const {
  if (!FExports.GetFriendsDetail) return std::nullopt;
  return TakeResult(FExports.GetFriendsDetail(data.c_str(), TessaloyToken::GetFriendsDetail));
}

std::optional<std::string> TTessaloyBinding::GetWebIntegrateAndMessagePortal(const std::string& data) const {
  if (!FExports.GetWebIntegrateAndMessagePortal) return std::nullopt;
  // This export takes no token, unlike the text queries above.
  return TakeResult(FExports.GetWebIntegrateAndMessagePortal(data.c_str()));
}

void TTessaloyBinding::dbhandle(const std::string& heads, const void* data, int32_t size, const char* context) const {
  // data goes with its size and so may contain zero bytes, while heads is read as text up to its
  // first one.
  if (FExports.dbhandle) FExports.dbhandle(heads.c_str(), data, size, context);
}

void TTessaloyBinding::SetDbHandleCallback(TDbHandleCallback callback) const {
  if (FExports.SetDbHandleCallback) FExports.SetDbHandleCallback(callback);
}

void TTessaloyBinding::OfflineFileConfirm(const std::string& data) const {
  // The export takes a non-const pointer, but this is the caller's own string: the library must
  // only read it. The same holds for OfflineFileStoreRelation.
  if (FExports.OfflineFileConfirm) FExports.OfflineFileConfirm(const_cast<char*>(data.c_str()));
}

void TTessaloyBinding::OfflineFileStoreRelation(const std::string& data) const {
  if (FExports.OfflineFileStoreRelation) FExports.OfflineFileStoreRelation(const_cast<char*>(data.c_str()));
}

int32_t TTessaloyBinding::OfflineMessageStore(const std::string& data) const {
  // The same 0 as for a message that was not written, so a caller cannot tell an unbound export
  // from a failed write.
  if (!FExports.OfflineMessageStore) return 0;
  return FExports.OfflineMessageStore(data.c_str(), TessaloyToken::OfflineMessageStore);
}

std::optional<std::string> TTessaloyBinding::OfflineMessagePickUp(const std::string& data) const {
  if (!FExports.OfflineMessagePickUp) return std::nullopt;
  return TakeResult(FExports.OfflineMessagePickUp(data.c_str(), TessaloyToken::OfflineMessagePickUp));
}

void TTessaloyBinding::OfflineMessageConfirm(const std::string& data) const {
  if (FExports.OfflineMessageConfirm) FExports.OfflineMessageConfirm(data.c_str(), TessaloyToken::OfflineMessageConfirm);
}

int32_t TTessaloyBinding::GetUserTotal() const {
  // 0 can also mean that the export is unbound; a null test on Exports().GetUserTotal tells the
  // two apart.
  return FExports.GetUserTotal ? FExports.GetUserTotal(TessaloyToken::GetUserTotal) : 0;
}

int32_t TTessaloyBinding::GetGlobalID(int32_t idType) const { return FExports.GetGlobalID ? FExports.GetGlobalID(idType) : 0; }

void TTessaloyBinding::RefreshUserCache() const {
  if (FExports.RefreshUserCache) FExports.RefreshUserCache(TessaloyToken::RefreshUserCache);
}

bool TTessaloyBinding::AnalysLastActive(const std::string& data) const {
  // An unbound export answers false, just as the library itself may.
  return FExports.AnalysLastActive ? FExports.AnalysLastActive(data.c_str(), TessaloyToken::AnalysLastActive) : false;
}
