/*
 * Holds the login and selection state shared across the console; ResetConsoleGlobals repeats the
 * initial values by hand, so a variable added here needs a line there too.
 */
#include "console/ui/core/ConsoleGlobals.h"

namespace corlane {

int32_t LoginCompanyID = 0;
int32_t AdminCompanyID = 0;
bool LoginSucceeded = false;
int32_t NextViewID = 0;
std::string LoginUserName;
int32_t CurrCompanyID = 0;
std::string CurrDeptID;
int32_t CurrUserID = 0;
std::string CurrUserLoginName;
int32_t UserMoveMode = 0;

void ResetConsoleGlobals() {
  LoginCompanyID = AdminCompanyID = 0;
  LoginSucceeded = false;
  NextViewID = 0;
  LoginUserName.clear();
  CurrCompanyID = 0;
  CurrDeptID.clear();
  CurrUserID = 0;
  CurrUserLoginName.clear();
  UserMoveMode = 0;
}

}  // namespace corlane
