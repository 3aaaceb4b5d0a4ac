#pragma once
// What the user page "用户信息" holds of a user, and how a change the server took reaches the
// cache: the record shown takes the whole page, the user's other memberships its names. A
// request carries the page as it was sent in its "Request-Session" ("page"), so its answer
// applies what was sent. Main thread.
#include <cstdint>
#include <string>

#include "console/ui/core/OrgModel.h"
#include "packet/IMHeads.h"

namespace corlane {

struct TUserPageValues {
  std::string username, realname, duty, mobile, telphone, fax, mail, sex;
  int32_t powerid = 0;
};

/// The page as the "page" member of a request's "Request-Session".
TJson UserPageSession(const TUserPageValues& V);
/// The page a request carried (empty values when none).
TUserPageValues GetUserPage(const TJson& Heads);
/// Emp takes every value of the page; the other records of the same user take its login and
/// real name.
void ApplyUserPage(TOrgModel& M, TEmployee& Emp, const TUserPageValues& V);

}  // namespace corlane
