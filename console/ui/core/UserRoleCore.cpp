/*
 * Loads roles in two chained steps: Ask clears both lists and requests the company roles; their
 * answer fills the first list and sends the request for the user's roles, whose answer fills the
 * second and calls FDone. The tag, user id and ask number travel in each request's session, and
 * Wanted compares the last two with the present state before an answer is used.
 */
#include "console/ui/core/UserRoleCore.h"

#include "console/net/ConsoleHeads.h"
#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/OrgLoad.h"

namespace corlane {

TUserRoleCore::TUserRoleCore(TOrgModel& Model, TRequestQueue& Queue, TDone Done)
    : FModel(Model), FQueue(Queue), FDone(std::move(Done)) {
  FQueue.Routes().Register(urCompanyRoles, [this](TIMPacket* p, TIMPacket* r) {
    if (!Wanted(p, r)) return;
    FModel.SetCompanyRoles(Roles(PacketBody(p), "roles"));
    FQueue.Send(UserRolesRequest(CurrUserID, CurrCompanyID, GetRequestSessionInt(r->Heads(), "tag"), FAsk));
  });
  FQueue.Routes().Register(urUserRoles, [this](TIMPacket* p, TIMPacket* r) {
    if (!Wanted(p, r)) return;
    FRolesOf = CurrUserID;
    FModel.SetUserRoles(Roles(PacketBody(p), "emp_role"));
    if (FDone) FDone(GetRequestSessionInt(r->Heads(), "tag") == 1);
  });
}

void TUserRoleCore::Ask(int32_t UserId, int32_t Tag) {
  // Cleared at once, so the previous user's roles do not stay while the answers are under way.
  // UserId has to equal CurrUserID when they arrive, or Wanted drops them.
  FModel.SetCompanyRoles({});
  FModel.SetUserRoles({});
  FRolesOf = 0;
  FQueue.Send(CompanyRolesRequest(LoginCompanyID, UserId, Tag, ++FAsk));
}

bool TUserRoleCore::Wanted(TIMPacket* Packet, TIMPacket* Request) const {
  const TJson& h = Request->Heads();
  // After a second ask FAsk is 2, so answers to ask 1 fail here even for the same user. An empty
  // body ends the chain without FDone.
  return GetRequestSessionInt(h, "userid") == CurrUserID && GetRequestSessionInt(h, "ask") == FAsk && !PacketBody(Packet).empty();
}

TRequest TUserRoleCore::CompanyRolesRequest(int32_t RolesCompany, int32_t UserId, int32_t Tag, int32_t Ask) {
  return {"getrole", {{"id", RolesCompany}}, urCompanyRoles, {{"tag", Tag}, {"userid", UserId}, {"ask", Ask}}, {}};
}

TRequest TUserRoleCore::UserRolesRequest(int32_t UserId, int32_t Eid, int32_t Tag, int32_t Ask) {
  return {"getemp_role", {{"userid", UserId}, {"eid", Eid}}, urUserRoles, {{"tag", Tag}, {"userid", UserId}, {"ask", Ask}}, {}};
}

std::vector<std::unique_ptr<TRole>> TUserRoleCore::Roles(const std::string& Body, const char* Name) {
  std::vector<std::unique_ptr<TRole>> out;
  const TJson j = ParseJson(Body);
  if (!j.is_object() || !j.contains(Name) || !j[Name].is_array()) return out;
  for (const TJson& e : j[Name]) out.push_back(RoleFromRow(e));
  return out;
}

}  // namespace corlane
