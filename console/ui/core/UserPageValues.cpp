/*
 * Carries the page's values through a request and back into the cached records. UserPageSession
 * writes the member names that GetUserPage reads, so the two must change together, and
 * ApplyUserPage then writes the values to the records.
 */
#include "console/ui/core/UserPageValues.h"

#include "base/SuperObjectEx.h"

namespace corlane {

TJson UserPageSession(const TUserPageValues& V) {
  return {{"username", V.username}, {"realname", V.realname}, {"duty", V.duty}, {"mobile", V.mobile},  {"telphone", V.telphone},
          {"fax", V.fax},           {"mail", V.mail},         {"sex", V.sex},   {"powerid", V.powerid}};
}

TUserPageValues GetUserPage(const TJson& Heads) {
  TUserPageValues v;
  auto s = Heads.find("Request-Session");
  // Without a page the values are blank and powerid is 0; ApplyUserPage copies blanks too, so
  // applying them would empty the record.
  if (s == Heads.end() || !s->is_object() || !s->contains("page")) return v;
  const TJson& p = (*s)["page"];
  v.username = JsonText(p, "username");
  v.realname = JsonText(p, "realname");
  v.duty = JsonText(p, "duty");
  v.mobile = JsonText(p, "mobile");
  v.telphone = JsonText(p, "telphone");
  v.fax = JsonText(p, "fax");
  v.mail = JsonText(p, "mail");
  v.sex = JsonText(p, "sex");
  v.powerid = JsonInt(p, "powerid");
  return v;
}

void ApplyUserPage(TOrgModel& M, TEmployee& Emp, const TUserPageValues& V) {
  Emp.username = V.username;
  Emp.realname = V.realname;
  Emp.duty = V.duty;
  Emp.powerid = V.powerid;
  Emp.mobile = V.mobile;
  Emp.telphone = V.telphone;
  Emp.fax = V.fax;
  Emp.mail = V.mail;
  Emp.sex = V.sex;
  // Duty, phone numbers and weight stay as they are in the other memberships.
  for (TEmployee* other : M.EmpList)
    if (other != &Emp && other->userid == Emp.userid) {
      other->username = Emp.username;
      other->realname = Emp.realname;
    }
}

}  // namespace corlane
