// Handlers over the organisation: searches, department paths, friends, companies, names,
// contact codes and the vcard.
#include <stdexcept>

#include "IdList.h"
#include "TessaloyLibrary.h"
#include "business/UserBusiness.h"
#include "dbhandle/RequestHandlers.h"
#include "employee/Employee.h"
#include "org/Company.h"
#include "org/Department.h"

namespace tessaloy {

namespace {
// Builds a new object for each use, as a TEmployee serves one request; it gets no mail plugin.
TEmployee Employee() { return TEmployee(Library().QryPool(), Library().Folder()); }
}  // namespace

void TRequestHandlers::OnBlurSearchUserInfo(TDbHandleRequest& r) {
  const TJson search = HeadJson(r.Heads(), "BlurSearchUserInfo");
  // HeadJson gives null for a missing member and for text that does not parse, so both end here,
  // without a reply.
  if (!search.is_object()) throw std::runtime_error("BlurSearchUserInfo: no search object");
  Reply(r, NewJsonObject(), JsonToAscii(Employee().GetEmployeeInfoByRealName(search)));
}

void TRequestHandlers::OnSearchDeptRecursiveInfo(TDbHandleRequest& r) {
  TJson items = HeadJson(r.Heads(), "SearchDeptRecursiveInfo");
  // The same rule as in the search above, but here the member has to be an array.
  if (!items.is_array()) throw std::runtime_error("SearchDeptRecursiveInfo: no item array");
  Reply(r, NewJsonObject(), JsonToAscii(TDepartment(Library().QryPool()).GetDeptRecursiveInfo(std::move(items))));
}

void TRequestHandlers::OnGetUserVCard(TDbHandleRequest& r) {
  // An id that is not decimal becomes 0 and the request goes on: the reply then carries "0" as its
  // "requestvalue" and whatever card user 0 yields.
  const int64_t user = DecimalId(JsonText(r.Heads(), "requestvalue")).value_or(0);
  TSharedMemory card;
  Employee().RequestUserVCardInfo(user, card);
  Reply(r, {{"requestvalue", std::to_string(user)}, {"ResponseNo", 200}}, card.View());
}

void TRequestHandlers::OnGetFriendsBase(TDbHandleRequest& r) {
  const auto friends = TUserBusiness(Library().QryPool()).GetFriendBase(JsonText(r.Heads(), "useridlist"));
  if (!friends) return;  // no id in the list: no reply
  Reply(r, {{"ResponseNo", 200}}, JsonToAscii(*friends));
}

void TRequestHandlers::OnSearchCompanysInfo(TDbHandleRequest& r) {
  Reply(r, NewJsonObject(), JsonToAscii(TCompany(Library().QryPool()).SearchCompanysInfo()));
}

void TRequestHandlers::OnGetUserOperatCommonCode(TDbHandleRequest& r) {
  // The user ids arrive under "BlurSearchUserInfo", the same member name the real name search
  // uses, not under this request's own name.
  const TJson ids = HeadJson(r.Heads(), "BlurSearchUserInfo");
  TSharedMemory codes;
  // Without an id array the query is skipped, but an empty body is still sent. The code type keeps
  // only its low byte: 5 stays 5, 261 also becomes 5, and -1 becomes 255.
  if (ids.is_array())
    Employee().RequetUserOperateCommoninfo(JsonInt(r.Heads(), "OperatCommonCodeType", 0) & 0xFF, HeadBool(r.Heads(), "IsMobile"),
                                           codes, ids);
  Reply(r, NewJsonObject(), codes.View());
}

void TRequestHandlers::OnUIDRealName(TDbHandleRequest& r) {
  const int32_t company = JsonInt(r.Heads(), "companyid", 0);
  TSharedMemory names;
  Employee().RequestUserIDRealName(company, JsonText(r.Heads(), "MD5"), names);
  // A client whose "MD5" is current gets an empty body with 200, not 304, so it has to judge by
  // the body.
  Reply(r, {{"requestvalue", company}, {"ResponseNo", 200}}, names.View());
}

}  // namespace tessaloy
