/*
 * Connects the request type names to their handlers and gives the handlers shared helpers.
 * RegisterAll has to finish before the first dispatch, because the dispatcher's map is filled
 * without a lock. HeadJson and HeadBool accept the several forms in which clients may send a
 * member, while Reply and ReplyEcho answer through the request, which refuses a second reply.
 */
#include "dbhandle/RequestHandlers.h"

#include "base/TextUtils.h"

namespace tessaloy {

// The order of these calls is the order Names() reports. A request type missing here is dropped by
// the dispatcher without a reply.
void TRequestHandlers::RegisterAll(TDbHandleDispatcher& d) {
  d.RegisterDbHandleFunction("BlurSearchUserInfo", OnBlurSearchUserInfo);
  d.RegisterDbHandleFunction("SearchDeptRecursiveInfo", OnSearchDeptRecursiveInfo);
  d.RegisterDbHandleFunction("WebAndMessagePortalConfig", OnWebAndMessagePortalConfig);
  d.RegisterDbHandleFunction("WebAndMessagePortalPicture", OnWebAndMessagePortalPicture);
  d.RegisterDbHandleFunction("GetUserInfo", OnGetUserInfo);
  d.RegisterDbHandleFunction("SetUserInfo", OnSetUserInfo);
  d.RegisterDbHandleFunction("GetUserVCard", OnGetUserVCard);
  d.RegisterDbHandleFunction("GetFriendsBase", OnGetFriendsBase);
  d.RegisterDbHandleFunction("GetSetAddressBook", OnGetSetAddressBook);
  d.RegisterDbHandleFunction("SearchCompanysInfo", OnSearchCompanysInfo);
  d.RegisterDbHandleFunction("SetMsnMessage", OnSetMsnMessage);
  d.RegisterDbHandleFunction("GetBroadCastFile", OnGetBroadCastFile);
  d.RegisterDbHandleFunction("GetUserOperatCommonCode", OnGetUserOperatCommonCode);
  d.RegisterDbHandleFunction("AddCodeAndSerialNumber", OnAddCodeAndSerialNumber);
  d.RegisterDbHandleFunction("GetMsnNumber", OnGetMsnNumber);
  d.RegisterDbHandleFunction("GetNewPage", OnGetNewPage);
  d.RegisterDbHandleFunction("RoleRight", OnRoleRight);
  d.RegisterDbHandleFunction("MsgRecordMonitor", OnMsgRecordMonitor);
  d.RegisterDbHandleFunction("UIDRealName", OnUIDRealName);
}

TJson HeadJson(const TJson& Heads, std::string_view Name) {
  if (!Heads.is_object()) return nullptr;
  auto it = Heads.find(Name);
  if (it == Heads.end()) return nullptr;
  // A member sent as the text "[1,2]" and one sent as the array [1,2] give the same result, so
  // handlers need only one check.
  if (it->is_string()) return ParseJson(it->get_ref<const std::string&>());
  return *it;
}

bool HeadBool(const TJson& Heads, std::string_view Name) {
  if (!Heads.is_object()) return false;
  auto it = Heads.find(Name);
  if (it == Heads.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  // Numbers and texts follow different rules: the number 2 is true, while the text "2" falls
  // through to the comparison below and is false.
  if (it->is_number()) return it->get<double>() != 0;
  const std::string t = LowerCase(TrimString(JsonToText(*it)));
  return t == "true" || t == "1";
}

void Reply(TDbHandleRequest& Request, const TJson& Heads, std::string_view Body) {
  // Body is only a view, so its owner must live until this call returns; the callback runs inside
  // it.
  Request.CallDbHandleCallback(Heads, Body.data(), static_cast<int32_t>(Body.size()));
}

void ReplyEcho(TDbHandleRequest& Request, const TJson& Heads) { Reply(Request, Heads, Request.Content().View()); }

}  // namespace tessaloy
