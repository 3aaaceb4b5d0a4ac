#pragma once
// ValidateUserEx: the login check by [LoginMode] ValidateMode through the login cache,
// the database or both.
#include <cstdint>
#include <string>
#include <string_view>

#include "login/LoginRequest.h"
#include "login/LoginSettings.h"

namespace tessaloy {

/// The cache path: "{}" when refused, else the answer; userId gets the user's id or -1.
std::string ValidateUserByCache(const TLoginRequest& login, const TLoginSettingValues& settings, int32_t& userId);
/// The cache path as a result block; nil on an error (logged).
char* ValidateUserExCache(const TLoginRequest& login, const TLoginSettingValues& settings, int32_t& userId);
/// The database path as a result block (empty text when refused); nil on an error (logged).
char* ValidateUserExByDb(const TLoginRequest& login, const TLoginSettingValues& settings);
/// The whole check of one login text; nil when the mode refuses every login. Never throws.
char* ValidateLogin(std::string_view data);

}  // namespace tessaloy
