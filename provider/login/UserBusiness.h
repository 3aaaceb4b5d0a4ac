#pragma once
// TUserBusiness: the database path of login validation and the directory check.
#include <cstdint>
#include <optional>
#include <string>

#include "db/QryPool.h"
#include "login/LoginRequest.h"
#include "login/LoginSettings.h"

class TUserBusiness {
 public:
  explicit TUserBusiness(TQryPool& qryPool) : FQryPool(qryPool) {}

  /// The answer text of an accepted login, empty when refused. Throws on a database error.
  std::string ValidateUserEx(const TLoginRequest& login, const TLoginSettingValues& settings);

  /// Non-zero when the directory accepts the user with the deciphered "pw"; key gets the
  /// login key text (upper-case hex MD5 of the password) then. Never throws.
  static int32_t LdapCheck(const std::string& server, const std::string& baseDN, const std::string& challengeCode,
                           const std::string& pw, const std::string& userName, std::string* key = nullptr);

 private:
  TQryPool& FQryPool;
};
