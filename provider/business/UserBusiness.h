#pragma once
// TUserBusiness: the database path of login validation and the directory check, and the
// organisation queries of the exports and handlers: companies and views of a user, a view's
// detail, department trees and members, and contact details of listed users. Answers are
// JSON text with non-ASCII characters escaped.
#include <cstdint>
#include <optional>
#include <string>

#include "base/SuperObjectEx.h"
#include "db/QryPool.h"
#include "login/LoginRequest.h"
#include "login/LoginSettings.h"

namespace tessaloy {

class TUserBusiness {
 public:
  explicit TUserBusiness(TQryPool& qryPool) : FQryPool(qryPool) {}

  /// The answer text of an accepted login, empty when refused. Throws on a database error.
  std::string ValidateUserEx(const TLoginRequest& login, const TLoginSettingValues& settings);

  /// Non-zero when the directory accepts the user with the deciphered "pw"; key gets the
  /// login key text (upper-case hex MD5 of the password) then. Never throws.
  static int32_t LdapCheck(const std::string& server, const std::string& baseDN, const std::string& challengeCode,
                           const std::string& pw, const std::string& userName, std::string* key = nullptr);

  // Organisation queries; each logs its answer and throws EDbError on a database error.
  /// {"views", "updatetag", "companys"}; a user id that is not a number is -1.
  std::string GetCompanysAndViews(const std::string& UserId);
  /// One view with its rights and nodes; empty text for an empty id.
  std::string GetViewsDetail(const std::string& ViewId);
  /// {"dept": [...], "companyid", "companyname"}; the last two only when the company exists.
  std::string GetCompanyTree(const std::string& CompanyId, const std::string& ViewId);
  /// {"dept": [the department], "employeeanddept": [{"ud", "dd", "sn"}]}.
  std::string GetDeptTree(const std::string& DeptId, const std::string& CompanyId, const std::string& ViewId);
  /// {"employee": [{"id", "nm", "mobile", "mail", "telphone"}]} of the company, or of one
  /// department when DeptId is not empty.
  std::string GetDeptEmployee(const std::string& DeptId, const std::string& CompanyId, const std::string& ViewId);
  /// Data: [{"eid", "id"}]; each object item gets "bds": the user ids of that department.
  std::string GetEmployeesByDeptEID(const std::string& Data);
  /// {"employee": [friend items]} of the listed users; empty text when no item is a decimal id.
  std::string GetUserFriend(const TJson& UserIds);
  /// [friend items] of the users of a comma list; nullopt when no item is a decimal id.
  std::optional<TJson> GetFriendBase(const std::string& UserIdList);

 private:
  TQryPool& FQryPool;
};

}  // namespace tessaloy
