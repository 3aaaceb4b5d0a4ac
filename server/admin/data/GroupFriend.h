#pragma once
// TGroupFriend: puts a new user into the common-contacts group of every other user's
// friend-group file.
#include <string>

#include "AdminEnv.h"
#include "base/SuperObjectEx.h"

class TGroupFriend {
 public:
  /// The group every user's file holds.
  static constexpr const char* kCommonGroup = "我的常用联系人";

  TGroupFriend(const TAdminDataEnv& Env, const TManagerScope& Scope) : FEnv(Env), FScope(Scope) {}

  /// "OK" once every other employee's file holds FrindId in the common group (members there
  /// before stay): every employee for a manager of company 0, the members of the manager's
  /// company otherwise; "Fail" when FrindId names no employee (of the manager's company) or
  /// the walk did not run.
  std::string InitUserFriend(const std::string& FrindId);
  /// Adds Member to the common group of Groups; true when Groups changed. A user without a
  /// file yet gets one holding that one group.
  static bool AddFriendToUser(TJson& Groups, const std::string& Member);
  /// Index of the first group whose Key is Value, -1 when none.
  static int FindGroup(const char* Key, const std::string& Value, const TJson& Groups);

 private:
  TAdminDataEnv FEnv;
  TManagerScope FScope;
};
