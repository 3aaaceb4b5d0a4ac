#include "dbhandle/RequestHandlers.h"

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

// The handlers' work comes with the request handler unit; until then no reply is sent.
void TRequestHandlers::OnBlurSearchUserInfo(TDbHandleRequest&) {}
void TRequestHandlers::OnSearchDeptRecursiveInfo(TDbHandleRequest&) {}
void TRequestHandlers::OnWebAndMessagePortalConfig(TDbHandleRequest&) {}
void TRequestHandlers::OnWebAndMessagePortalPicture(TDbHandleRequest&) {}
void TRequestHandlers::OnGetUserInfo(TDbHandleRequest&) {}
void TRequestHandlers::OnSetUserInfo(TDbHandleRequest&) {}
void TRequestHandlers::OnGetUserVCard(TDbHandleRequest&) {}
void TRequestHandlers::OnGetFriendsBase(TDbHandleRequest&) {}
void TRequestHandlers::OnGetSetAddressBook(TDbHandleRequest&) {}
void TRequestHandlers::OnSearchCompanysInfo(TDbHandleRequest&) {}
void TRequestHandlers::OnSetMsnMessage(TDbHandleRequest&) {}
void TRequestHandlers::OnGetBroadCastFile(TDbHandleRequest&) {}
void TRequestHandlers::OnGetUserOperatCommonCode(TDbHandleRequest&) {}
void TRequestHandlers::OnAddCodeAndSerialNumber(TDbHandleRequest&) {}
void TRequestHandlers::OnGetMsnNumber(TDbHandleRequest&) {}
void TRequestHandlers::OnGetNewPage(TDbHandleRequest&) {}
void TRequestHandlers::OnRoleRight(TDbHandleRequest&) {}
void TRequestHandlers::OnMsgRecordMonitor(TDbHandleRequest&) {}
void TRequestHandlers::OnUIDRealName(TDbHandleRequest&) {}
