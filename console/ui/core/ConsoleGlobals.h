#pragma once
// The console's globals that many pages read (ServerHost and ServerPort are the request
// layer's). Main thread.
#include <cstdint>
#include <string>

namespace corlane {

extern int32_t LoginCompanyID;     // the company id typed at login (0: several companies)
extern int32_t AdminCompanyID;     // the same, read by the role and password pages
extern bool LoginSucceeded;        // the login was accepted (and the load completed)
extern int32_t NextViewID;         // the next view id to hand out
extern std::string LoginUserName;  // the administrator's name of the accepted login

// The main window's selection.
extern int32_t CurrCompanyID;
extern std::string CurrDeptID;
extern int32_t CurrUserID;
extern std::string CurrUserLoginName;
extern int32_t UserMoveMode;  // 0 none, 1 cut, 2 copy

/// Back to the values of a fresh start (tests).
void ResetConsoleGlobals();

}  // namespace corlane
