/*
 * Decides one login request and returns the answer as a result block. ValidateLogin reads the
 * settings, and their mode picks the path: 0 asks the database, 1 asks the cache and falls back to
 * the database, 2 asks the cache alone. The cache path reports its outcome twice, as answer text
 * and as userId. ValidateLogin goes by userId when it chooses whether to fall back, so it must be
 * -1 whenever the login was not accepted.
 */
#include "login/LoginValidation.h"

#include <exception>

#include "ExportGuard.h"
#include "TessaloyLibrary.h"
#include "base/Digest.h"
#include "business/UserBusiness.h"
#include "log/SafeLogText.h"
#include "log/SysLog.h"

namespace tessaloy {

std::string ValidateUserByCache(const TLoginRequest& login, const TLoginSettingValues& settings, int32_t& userId) {
  userId = -1;
  if (login.UserName.empty()) return "{}";
  auto users = Library().LoginCache().Current();
  if (!users) return "{}";
  auto it = users->find(TLoginCache::Key(login.CompanyID, login.UserName));
  if (it == users->end()) return "{}";
  const TUserInfor& user = it->second;

  std::string key;
  if (settings.Check == 0) {
    // The client sends the MD5 of the stored digest followed by the challenge code. A user without
    // a stored digest is refused first, since the hash would then cover the challenge alone.
    if (user.PassWord.empty() || !SameDigest(MD5String(user.PassWord + login.ChallengeCode), login.Password)) return "{}";
    key = user.PassWord;
  } else if (settings.Check == 1) {
    // A directory deployment checks the password at the directory on this path too.
    if (!TUserBusiness::LdapCheck(settings.LdapIp, settings.LdapBase, login.ChallengeCode, login.Pw, login.UserName, &key))
      return "{}";
  } else {
    return "{}";
  }

  userId = user.UserID;
  TJson answer = NewJsonObject();
  answer["userid"] = user.UserID;
  answer["password"] = key;
  TJson info = NewJsonObject();
  info["truename"] = user.RealName;
  info["mobile"] = user.Mobile;
  info["mail"] = user.Mail;
  answer["userinfo"] = std::move(info);
  if (settings.LoginAnalyse.value_or(0) == 1) {
    TJson record = NewJsonObject();
    record["userid"] = user.UserID;
    record["companyid"] = user.CompanyID;
    record["realname"] = user.RealName;
    Library().EmpAnalysStore().SaveEmpAnalysMessage(record);
  }
  return JsonToAscii(answer);
}

char* ValidateUserExCache(const TLoginRequest& login, const TLoginSettingValues& settings, int32_t& userId) {
  userId = -1;
  try {
    return NewResultText(ValidateUserByCache(login, settings, userId));
  } catch (const std::exception& e) {
    // A step after the check, such as saving the activity record, can throw when userId is already
    // set. The reset keeps ValidateLogin from taking the null answer for an accepted login.
    userId = -1;
    SysLog().LogByTime(std::string("ValidateUserExCache,缓存验证 error ") + e.what());
    return nullptr;
  }
}

char* ValidateUserExByDb(const TLoginRequest& login, const TLoginSettingValues& settings) {
  try {
    TUserBusiness business(Library().QryPool());
    return NewResultText(business.ValidateUserEx(login, settings));
  } catch (const std::exception& e) {
    SysLog().LogByTime(std::string("ValidateUserExByDb, 数据库验证error ") + e.what());
    return nullptr;
  }
}

namespace {
// The cache is loaded at the first cached login; a failed load is logged and leaves it absent.
bool InitUserCache() {
  try {
    Library().LoginCache().InitWhenAbsent();
    return true;
  } catch (const std::exception& e) {
    SysLog().LogByTime(std::string("InitUserCache, error ") + e.what());
    return false;
  }
}
}  // namespace

char* ValidateLogin(std::string_view data) {
  return GuardExport<char*>("ValidateUserEx", nullptr, [&]() -> char* {
    const TJson parsed = ParseJson(data);
    SysLog().LogByTime("ValidateUserEx  ValidateInfo:" + SafeLogText(TLoginRequest::LogText(parsed), 1024));
    const TLoginSettingValues settings = Library().LoginSettings().Values();
    const TLoginRequest login = TLoginRequest::Parse(parsed);
    int32_t userId = -1;
    // 257 & 0xFF is 1, so a ValidateMode of 257 runs as mode 1.
    switch (settings.Mode()) {
      case 0:
        Library().LoginCache().Clear();
        return ValidateUserExByDb(login, settings);
      case 1: {
        // A failed load does not end the login: without a cache the user is not found, userId
        // stays -1 and the database decides.
        if (!Library().LoginCache().Current()) InitUserCache();
        char* answer = ValidateUserExCache(login, settings, userId);
        if (userId != -1) return answer;
        // The refusal block is released here because the caller receives just one block, the one
        // from the database path.
        FreeResultText(answer);
        return ValidateUserExByDb(login, settings);
      }
      case 2:
        if (!Library().LoginCache().Current()) InitUserCache();
        return ValidateUserExCache(login, settings, userId);
      default:
        return nullptr;
    }
  });
}

}  // namespace tessaloy
