#pragma once
// The nineteen request types of dbhandle, registered in their fixed order. Each handler
// reads the request's heads (and sometimes its body), does its work on the library's
// objects and answers at most once; a handler that throws sends no reply (the dispatcher
// logs the message).
#include <string_view>

#include "dbhandle/DbHandleDispatcher.h"

namespace tessaloy {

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

/// Member Name of Heads as JSON: the value itself, or for a text the value it parses to
/// (null when it does not parse).
TJson HeadJson(const TJson& Heads, std::string_view Name);
/// Member Name of Heads as a Boolean: true, a non-zero number, or the text "true" or "1".
bool HeadBool(const TJson& Heads, std::string_view Name);
/// Sends Heads with Body as the reply.
void Reply(TDbHandleRequest& Request, const TJson& Heads, std::string_view Body);
/// Sends Heads with the request's own body as the reply.
void ReplyEcho(TDbHandleRequest& Request, const TJson& Heads);

}  // namespace tessaloy
