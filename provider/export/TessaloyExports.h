#pragma once
// The C boundary of libTessaloy.so: every export's signature, for the library that defines
// them and for the hosts that bind them by name. Text arguments and results are
// zero-terminated UTF-8; a text result is freed only with DllFreeMem.
#include <cstdint>

extern "C" {
/// The host's reply procedure of dbhandle: reply heads (JSON text), body, body size, and the
/// request's context passed back unchanged. Called on the thread that called dbhandle.
typedef void (*TDbHandleCallback)(const char* json, const void* data, int32_t size, const char* context);

#define TESSALOY_EXPORTS(X)                                                                             \
  X(DllFreeMem, void, (void* p))                                                                        \
  X(OfflineMessageStore, int32_t, (const char* data, const char* token))                                \
  X(OfflineMessageConfirm, void, (const char* data, const char* token))                                 \
  X(OfflineMessagePickUp, char*, (const char* data, const char* token))                                 \
  X(OfflineFileStore, void, (void* p))                                                                  \
  X(OfflineFileStoreRelation, void, (void* p))                                                          \
  X(OfflineFileConfirm, void, (void* p))                                                                \
  X(OfflineFilePickUp, char*, (void* p))                                                                \
  X(RefreshUserCache, void, (const char* token))                                                        \
  X(GetTablesData, int32_t, ())                                                                         \
  X(GetUserTotal, int32_t, (const char* token))                                                         \
  X(GetCompanysAndViews, char*, (int32_t userid, const char* token))                                    \
  X(GetViewsDetail, char*, (int32_t viewid, const char* token))                                         \
  X(GetCompanyTree, char*, (int32_t companyid, int32_t viewid, const char* token))                      \
  X(GetDeptTree, char*, (const char* deptid, int32_t companyid, int32_t viewid, const char* token))     \
  X(GetDeptEmployee, char*, (const char* deptid, int32_t companyid, int32_t viewid, const char* token)) \
  X(GetEmployeesByDeptEID, char*, (const char* data, const char* token))                                \
  X(GetFriendsDetail, char*, (const char* data, const char* token))                                     \
  X(GetWebIntegrateAndMessagePortal, char*, (const char* data))                                         \
  X(ValidateUserEx, char*, (const char* data, const char* token))                                       \
  X(AnalysLastActive, bool, (const char* data, const char* token))                                      \
  X(GetGlobalID, int32_t, (int32_t idtype))                                                             \
  X(dbhandle, void, (const char* heads, const void* data, int32_t size, const char* context))           \
  X(SetDbHandleCallback, void, (TDbHandleCallback callback))

// Pointer types, named T<Export>Fn.
#define TESSALOY_DECLARE_FN(name, ret, args) typedef ret(*T##name##Fn) args;
TESSALOY_EXPORTS(TESSALOY_DECLARE_FN)
#undef TESSALOY_DECLARE_FN
}
