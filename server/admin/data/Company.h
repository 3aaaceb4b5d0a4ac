#pragma once
// TCompany: companies and the manager login of the console.
#include <cstdint>
#include <string>

#include "AdminEnv.h"

class TCompany {
 public:
  TCompany(const TAdminDataEnv& Env, const TManagerScope& Scope) : FEnv(Env), FScope(Scope) {}

  /// "成功" when a manager of company EID has that name and Password deciphers (under the
  /// console login key text) to the stored digest; else "失败".
  std::string LogIn(int32_t EID, const std::string& UserName, const std::string& Password);
  /// A new company (id type 1); "成功" or the error. Only a manager of company 0 adds companies.
  std::string EnterPriseAdd(const std::string& Name);
  std::string EnterPriseEdit(int32_t EID, const std::string& Name);
  /// Refused while the company has departments or members.
  std::string EnterPriseDelete(int32_t EID);
  /// Company ids joined by commas (the manager's own only, for a manager of one company).
  std::string GetEnterPriseID();
  /// {"company":[{"id","cn"}]} of company EID (0: all the manager may see); empty when none.
  std::string GetEnterPriseInfo(int32_t EID);
  /// Password: JSON text {"username","eid","oldps","newps"}.
  std::string SetManagerPassWord(const std::string& Password);

 private:
  TAdminDataEnv FEnv;
  TManagerScope FScope;
};
