/*
 * Tells the two kinds of manager apart by the login's company id and supplies their refusal texts.
 */
#include "console/ui/core/ManagerScope.h"

#include "console/ui/core/ConsoleGlobals.h"

namespace corlane {

bool IsMultiDomainManager() { return LoginCompanyID == 0; }

const char* MultiDomainRefusal() { return "多域管理只对多域管理员开放，请用单位帐号 0 登录！"; }

const char* ViewsRefusal() { return "请用指定的单位账户登录，您现在的身份是多域管理员！"; }

}  // namespace corlane
