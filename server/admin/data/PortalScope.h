#pragma once
// The company rule for the portal commands, whose company travels inside the "web" head.
#include <string>

#include "AdminEnv.h"

/// Web as a manager may send it: a manager of one company names its own company ("eid" 0,
/// which the console always sends, stands for it) and, in a change (Change true) of tag 2 or
/// 3, changes or deletes only its own company's entries (found by "guid"). A manager of
/// company 0 passes unchanged, and so does text that is not a JSON object. Throws
/// EAdminError(kNoRightText).
std::string ScopePortalArg(const TAdminDataEnv& Env, const TManagerScope& Scope, const std::string& Web, bool Change);
