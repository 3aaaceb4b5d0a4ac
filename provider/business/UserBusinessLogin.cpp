/*
 * Decides whether a login is accepted and builds its answer. ValidateUserEx finds the employees
 * with the given name, keeps those who belong to the given company and tries them in ascending id
 * order until one passes. The mode in settings.Check picks the proof: the stored digest for 0, the
 * directory through LdapCheck for 1. The key that passed goes into the answer.
 */
#include <fmt/format.h>

#include <exception>
#include <vector>

#include "TessaloyLibrary.h"
#include "base/Digest.h"
#include "base/KeyStore.h"
#include "base/StringCipher.h"
#include "business/UserBusiness.h"
#include "ldap/AuthLDAPUser.h"
#include "log/SafeLogText.h"
#include "log/SysLog.h"

namespace tessaloy {

namespace {
constexpr const char* kEmployeeSql =
    "SELECT userid, password, realname, mobile, mail FROM employee WHERE username = ? ORDER BY userid";

// count must be at least 1, as standard SQL has no empty IN list; the caller returns earlier when
// no employee matched.
std::string MemberSql(size_t count) {
  std::string sql = "SELECT DISTINCT userid FROM deptemp WHERE companyid = ? AND userid IN (";
  for (size_t i = 0; i < count; ++i) sql += i ? ",?" : "?";
  return sql + ") ORDER BY userid";
}
}  // namespace

int32_t TUserBusiness::LdapCheck(const std::string& server, const std::string& baseDN, const std::string& challengeCode,
                                 const std::string& pw, const std::string& userName, std::string* key) {
  std::string password;
  try {
    password = DecryptString(pw, KeyStore().Require(Keys::DirectoryLoginKeyText) + challengeCode);
  } catch (const std::exception&) {
    return 0;
  }
  // Many directories accept a bind with a name and an empty password as an unauthenticated one, so
  // an empty password must not get that far.
  if (password.empty()) return 0;
  const int32_t accepted = AuthLDAPUser(server, baseDN, userName, password);
  if (accepted && key) *key = MD5String(password);
  return accepted;
}

std::string TUserBusiness::ValidateUserEx(const TLoginRequest& login, const TLoginSettingValues& settings) {
  if (login.UserName.empty()) return {};
  SysLog().LogByTime(fmt::format("ValidateUserEx ,UserCheckType:{} ldap_ip: {},{},{}", settings.Check,
                                 SafeLogText(settings.LdapIp), SafeLogText(settings.LdapBase), SafeLogText(login.UserName)));

  TDbQuery q = FQryPool.Pop();
  const TDbResult employees = q.Open(kEmployeeSql, {login.UserName});
  if (employees.Empty()) return {};

  TDbResult members;
  try {
    // The company is bound first because its placeholder stands before the IN list.
    TDbParams params{int64_t{login.CompanyID}};
    for (size_t r = 0; r < employees.RowCount(); ++r) params.emplace_back(employees.Int(r, 0));
    members = q.Open(MemberSql(employees.RowCount()), params);
  } catch (const std::exception& e) {
    // After a failed query members stays empty, so the loop below finds nobody and the login is
    // refused.
    SysLog().LogByTime(e.what());
  }
  // Released before the directory is asked, so a slow directory does not hold up a pooled query.
  q.Release();

  // The directory's answer does not depend on the member, so it is asked at most once.
  std::optional<std::string> directoryKey;
  auto directory = [&]() -> const std::string& {
    if (!directoryKey) {
      std::string key;
      if (!LdapCheck(settings.LdapIp, settings.LdapBase, login.ChallengeCode, login.Pw, login.UserName, &key)) key.clear();
      // A refusal is stored as empty text, which keeps "asked and refused" apart from "not asked
      // yet".
      directoryKey = key;
    }
    return *directoryKey;
  };

  for (size_t m = 0; m < members.RowCount(); ++m) {
    const int64_t id = members.Int(m, 0);
    size_t row = 0;
    while (row < employees.RowCount() && employees.Int(row, 0) != id) ++row;
    if (row == employees.RowCount()) continue;
    const std::string& stored = employees.Text(row, 1);

    std::string key;
    // Mode 0 compares the client's digest with the MD5 of the stored digest followed by the
    // challenge.
    if (settings.Check == 0) {
      // An empty stored digest would make an empty login key; such a user cannot log in.
      if (stored.empty() || !SameDigest(MD5String(stored + login.ChallengeCode), login.Password)) continue;
      key = stored;
    } else if (settings.Check == 1) {
      key = directory();
      if (key.empty()) continue;
    } else {
      continue;
    }

    TJson answer = NewJsonObject();
    answer["userid"] = static_cast<int32_t>(id);
    answer["password"] = key;
    TJson info = NewJsonObject();
    info["truename"] = employees.Text(row, 2);
    info["mobile"] = employees.Text(row, 3);
    info["mail"] = employees.Text(row, 4);
    answer["userinfo"] = std::move(info);
    // A missing setting counts as 1, so the login is recorded unless another value is set.
    if (settings.LoginAnalyse.value_or(1) == 1) {
      TJson record = NewJsonObject();
      record["userid"] = static_cast<int32_t>(id);
      record["companyid"] = login.CompanyID;
      record["realname"] = employees.Text(row, 2);
      Library().EmpAnalysStore().SaveEmpAnalysMessage(record);
    }
    // The first member that passes ends the search, so a name shared by several employees logs in
    // the lowest matching id.
    return JsonToAscii(answer);
  }
  return {};
}

}  // namespace tessaloy
