#pragma once
// The nineteen request types of dbhandle, registered in their fixed order. Each handler
// answers nothing yet.
#include "dbhandle/DbHandleDispatcher.h"

class TRequestHandlers {
 public:
  /// Registers every request type. Load time only.
  static void RegisterAll(TDbHandleDispatcher& dispatcher);

  static void OnBlurSearchUserInfo(TDbHandleRequest& request);
  static void OnSearchDeptRecursiveInfo(TDbHandleRequest& request);
  static void OnWebAndMessagePortalConfig(TDbHandleRequest& request);
  static void OnWebAndMessagePortalPicture(TDbHandleRequest& request);
  static void OnGetUserInfo(TDbHandleRequest& request);
  static void OnSetUserInfo(TDbHandleRequest& request);
  static void OnGetUserVCard(TDbHandleRequest& request);
  static void OnGetFriendsBase(TDbHandleRequest& request);
  static void OnGetSetAddressBook(TDbHandleRequest& request);
  static void OnSearchCompanysInfo(TDbHandleRequest& request);
  static void OnSetMsnMessage(TDbHandleRequest& request);
  static void OnGetBroadCastFile(TDbHandleRequest& request);
  static void OnGetUserOperatCommonCode(TDbHandleRequest& request);
  static void OnAddCodeAndSerialNumber(TDbHandleRequest& request);
  static void OnGetMsnNumber(TDbHandleRequest& request);
  static void OnGetNewPage(TDbHandleRequest& request);
  static void OnRoleRight(TDbHandleRequest& request);
  static void OnMsgRecordMonitor(TDbHandleRequest& request);
  static void OnUIDRealName(TDbHandleRequest& request);
};
