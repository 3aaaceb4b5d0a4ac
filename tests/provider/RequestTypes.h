/*
 * Holds the dbhandle request type names in one constant, so that the tests including it work from
 * the same list.
 */
#pragma once
// The nineteen "dbhandle" request types, in the order the library registers them.
#include <string>
#include <vector>

// The order is part of the value: a comparison of vectors fails when two names change places, even
// if the set is the same. inline gives the program a single copy across source files. The strings
// are built at program start, so a static initialiser in another file must not rely on them.
inline const std::vector<std::string> kRequestTypes = {"BlurSearchUserInfo",
                                                       "SearchDeptRecursiveInfo",
                                                       "WebAndMessagePortalConfig",
                                                       "WebAndMessagePortalPicture",
                                                       "GetUserInfo",
                                                       "SetUserInfo",
                                                       "GetUserVCard",
                                                       "GetFriendsBase",
                                                       "GetSetAddressBook",
                                                       "SearchCompanysInfo",
                                                       "SetMsnMessage",
                                                       "GetBroadCastFile",
                                                       "GetUserOperatCommonCode",
                                                       "AddCodeAndSerialNumber",
                                                       "GetMsnNumber",
                                                       "GetNewPage",
                                                       "RoleRight",
                                                       "MsgRecordMonitor",
                                                       "UIDRealName"};
