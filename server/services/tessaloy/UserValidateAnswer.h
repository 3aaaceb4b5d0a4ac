#pragma once
// The heads that a "UserValidateResult" takes from the library's login answer.
#include <optional>
#include <string>

#include "base/SuperObjectEx.h"

/// "UserPassword", "UserInfo" and "Result" from the answer of ValidateUserEx. "Result" is
/// always there: the user id, or -1 when there was no answer, it is not a JSON object or it
/// names no user.
TJson UserValidateAnswerHeads(const std::optional<std::string>& answer);
/// The same heads added to heads (an object), in that order; the answer is parsed once and
/// its "userinfo" moved, not copied.
void AddUserValidateAnswerHeads(const std::optional<std::string>& answer, TJson& heads);
