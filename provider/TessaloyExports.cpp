// The exports of libTessaloy.so. Every export checks its call token first, catches every
// exception and answers nil or 0 on failure.
#include "export/TessaloyExports.h"

#include <string>
#include <type_traits>

#include "ExportGuard.h"
#include "TessaloyLibrary.h"
#include "base/FileUtils.h"
#include "business/UserBusiness.h"
#include "config/PubConfiger.h"
#include "employee/Employee.h"
#include "export/TessaloyTokens.h"
#include "login/EmpAnalysStore.h"
#include "login/LoginSettings.h"
#include "login/LoginValidation.h"
#include "offline/OfflineMessages.h"
#include "portal/Integrate.h"

using namespace tessaloy;

// Keeps a function visible to the loader even when the library is built with hidden symbols by
// default.
#define TESSALOY_API __attribute__((visibility("default")))

extern "C" {

// Text answers of the exports made with NewResultText must come back here, since they are malloc
// blocks of this library.
TESSALOY_API void DllFreeMem(void* p) { FreeResultText(p); }

// Offline messages.
TESSALOY_API int32_t OfflineMessageStore(const char* data, const char* token) {
  // A null data ends here, so ParseJson below always gets a real pointer.
  if (!TokenMatches(token, TessaloyToken::OfflineMessageStore) || !data) return 0;
  return GuardExport<int32_t>("OfflineMessageStore", 0, [&] {
    // The ToFile setting is read on each call and given to an object that lives for this one call
    // only.
    return TOfflineMessages(Library().QryPool(), ProgramFolder(), OfflineMessageKeys::ToFile.Read(PubConfiger()))
        .Store(ParseJson(data));
  });
}

TESSALOY_API void OfflineMessageConfirm(const char* data, const char* token) {
  if (!TokenMatches(token, TessaloyToken::OfflineMessageConfirm) || !data) return;
  GuardProc("OfflineMessageConfirm", [&] {
    const TJson in = ParseJson(data);
    // value() throws on JSON that is not an object, so such input leaves here without a logged
    // exception. Inside an object, a missing key is passed on as a null value.
    if (!in.is_object()) return;
    TOfflineMessages(Library().QryPool(), ProgramFolder(), OfflineMessageKeys::ToFile.Read(PubConfiger()))
        .Confirm(OfflineUserId(in.value("userid", TJson())), in.value("msgid", TJson()));
  });
}

TESSALOY_API char* OfflineMessagePickUp(const char* data, const char* token) {
  if (!TokenMatches(token, TessaloyToken::OfflineMessagePickUp) || !data) return nullptr;
  // The return type is written out because the body returns both nullptr and a char*, which the
  // compiler cannot deduce as one type.
  return GuardExport<char*>("OfflineMessagePickUp", nullptr, [&]() -> char* {
    const TJson in = ParseJson(data);
    // Input that is not an object gets user -1 and so shares the exit for negative ids, where
    // nothing is picked up.
    const int64_t user = in.is_object() ? OfflineUserId(in.value("userid", TJson())) : -1;
    if (user < 0) return nullptr;
    return NewResultText(
        TOfflineMessages(Library().QryPool(), ProgramFolder(), OfflineMessageKeys::ToFile.Read(PubConfiger())).PickUp(user));
  });
}

// Offline files are not kept by the library.
TESSALOY_API void OfflineFileStore(void*) {}
TESSALOY_API void OfflineFileStoreRelation(void*) {}
TESSALOY_API void OfflineFileConfirm(void*) {}
TESSALOY_API char* OfflineFilePickUp(void*) { return nullptr; }

TESSALOY_API void RefreshUserCache(const char* token) {
  if (!TokenMatches(token, TessaloyToken::RefreshUserCache)) return;
  GuardProc("RefreshUserCache", [] {
    // Zero marks the total as not computed, so the next GetUserTotal counts again. This stands
    // before the mode test because the total is cached in every mode, while the login cache is
    // reloaded only when the mode is not 0.
    Library().UserTotal = 0;
    if (Library().LoginSettings().Values().Mode() == 0) return;
    Library().LoginCache().Reload();
  });
}

TESSALOY_API int32_t GetTablesData() { return 0; }

TESSALOY_API int32_t GetUserTotal(const char* token) {
  if (!TokenMatches(token, TessaloyToken::GetUserTotal)) return 0;
  return GuardExport<int32_t>("GetUserTotal", 0, [] {
    int32_t total = Library().UserTotal.load();
    // A count of 0 looks the same as "not computed", so with no users each call counts again. No
    // lock is held between the load and the store; threads that both read 0 each run the count.
    if (total == 0) {
      total = TEmployee(Library().QryPool(), Library().Folder()).GetUserTotal();
      Library().UserTotal = total;
    }
    return total;
  });
}

// Organisation and view queries.
TESSALOY_API char* GetCompanysAndViews(int32_t userid, const char* token) {
  if (!TokenMatches(token, TessaloyToken::GetCompanysAndViews)) return nullptr;
  return GuardExport<char*>("GetCompanysAndViews", nullptr, [&] {
    // TUserBusiness takes its ids as text and parses them itself, so the number is converted here
    // and read back there.
    return NewResultText(TUserBusiness(Library().QryPool()).GetCompanysAndViews(std::to_string(userid)));
  });
}

TESSALOY_API char* GetViewsDetail(int32_t viewid, const char* token) {
  if (!TokenMatches(token, TessaloyToken::GetViewsDetail)) return nullptr;
  return GuardExport<char*>("GetViewsDetail", nullptr, [&] {
    return NewResultText(TUserBusiness(Library().QryPool()).GetViewsDetail(std::to_string(viewid)));
  });
}

TESSALOY_API char* GetCompanyTree(int32_t companyid, int32_t viewid, const char* token) {
  if (!TokenMatches(token, TessaloyToken::GetCompanyTree)) return nullptr;
  return GuardExport<char*>("GetCompanyTree", nullptr, [&] {
    return NewResultText(TUserBusiness(Library().QryPool()).GetCompanyTree(std::to_string(companyid), std::to_string(viewid)));
  });
}

TESSALOY_API char* GetDeptTree(const char* deptid, int32_t companyid, int32_t viewid, const char* token) {
  if (!TokenMatches(token, TessaloyToken::GetDeptTree)) return nullptr;
  return GuardExport<char*>("GetDeptTree", nullptr, [&] {
    // A null deptid becomes empty text, because a std::string must not be built from a null
    // pointer.
    return NewResultText(
        TUserBusiness(Library().QryPool()).GetDeptTree(deptid ? deptid : "", std::to_string(companyid), std::to_string(viewid)));
  });
}

TESSALOY_API char* GetDeptEmployee(const char* deptid, int32_t companyid, int32_t viewid, const char* token) {
  if (!TokenMatches(token, TessaloyToken::GetDeptEmployee)) return nullptr;
  return GuardExport<char*>("GetDeptEmployee", nullptr, [&] {
    // An empty deptid has a meaning of its own here: GetDeptEmployee then lists the whole company,
    // and so does a null one.
    return NewResultText(TUserBusiness(Library().QryPool())
                             .GetDeptEmployee(deptid ? deptid : "", std::to_string(companyid), std::to_string(viewid)));
  });
}

TESSALOY_API char* GetEmployeesByDeptEID(const char* data, const char* token) {
  if (!TokenMatches(token, TessaloyToken::GetEmployeesByDeptEID)) return nullptr;
  return GuardExport<char*>("GetEmployeesByDeptEID", nullptr, [&] {
    return NewResultText(TUserBusiness(Library().QryPool()).GetEmployeesByDeptEID(data ? data : ""));
  });
}

TESSALOY_API char* GetFriendsDetail(const char* data, const char* token) {
  if (!TokenMatches(token, TessaloyToken::GetFriendsDetail)) return nullptr;
  return GuardExport<char*>("GetFriendsDetail", nullptr, [&] {
    // When no listed id is usable, GetUserFriend gives empty text and the caller receives a block
    // with only the terminating zero, which still has to be freed. nullptr means a refused token
    // or a logged exception.
    return NewResultText(TUserBusiness(Library().QryPool()).GetUserFriend(ParseJson(data ? data : "")));
  });
}

// Portal items of the company "eid" of data.
TESSALOY_API char* GetWebIntegrateAndMessagePortal(const char* data) {
  return GuardExport<char*>("GetWebIntegrateAndMessagePortal", nullptr, [&] {
    return NewResultText(TIntegrate(Library().QryPool(), Library().Folder()).GetIntegragePicAsJsonStr(data ? data : ""));
  });
}

TESSALOY_API char* ValidateUserEx(const char* data, const char* token) {
  if (!TokenMatches(token, TessaloyToken::ValidateUserEx) || !data) return nullptr;
  return ValidateLogin(data);
}

TESSALOY_API bool AnalysLastActive(const char* data, const char* token) {
  GuardProc("AnalysLastActive", [&] {
    // The setting is tested before the JSON is parsed, so calls cost little while the analysis is
    // switched off.
    if (!data || LoginKeys::LoginAnalyse.Read(PubConfiger()) != 1) return;
    TJson obj = ParseJson(data);
    if (!TokenMatches(token, TessaloyToken::AnalysLastActive) || !obj.is_object()) return;
    Library().EmpAnalysStore().SaveEmpAnalysLastActive(obj);
  });
  // The answer is false whether or not anything was saved, so it tells the caller nothing about
  // the outcome.
  return false;
}

TESSALOY_API int32_t GetGlobalID(int32_t idtype) {
  // The default is -1 and not 0, the same value the id service gives when it has no id, so a
  // caller has one failure value to test.
  return GuardExport<int32_t>("GetGlobalID", -1, [&] { return Library().GlobalIDs().GetGlobalID(idtype); });
}

TESSALOY_API void dbhandle(const char* heads, const void* data, int32_t size, const char* context) {
  // The callback is loaded once for each request, so a dispatch already under way keeps its
  // pointer when SetDbHandleCallback stores another one.
  GuardProc("dbhandle", [&] { Library().Dispatcher().Dispatch(heads, data, size, context, Library().Callback.load()); });
}

TESSALOY_API void SetDbHandleCallback(TDbHandleCallback callback) { Library().Callback = callback; }

}  // extern "C"

// Every declared export is defined above with its declared type.
#define TESSALOY_CHECK_FN(name, ret, args) static_assert(std::is_same_v<decltype(&name), T##name##Fn>);
// Applies the check to each entry of the export list: a changed parameter or return type stops the
// build here instead of breaking callers at run time.
TESSALOY_EXPORTS(TESSALOY_CHECK_FN)
#undef TESSALOY_CHECK_FN
