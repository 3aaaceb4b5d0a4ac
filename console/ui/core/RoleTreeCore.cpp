/*
 * Requests the rights, roles and members of a role tree and turns the answers into events and
 * model updates. Three queues separate the traffic: rights, role lists and role changes; members;
 * and the roles of one member. Each queue keeps its own order but may overlap the others. An
 * answer is interpreted from what its own request carried, so no field has to remember what was
 * asked. Reading a member's roles takes two requests, the second sent when the first is answered.
 */
#include "console/ui/core/RoleTreeCore.h"

#include "console/net/ConsoleHeads.h"
#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/OrgModel.h"
#include "console/ui/core/UserRoleCore.h"
#include "records/UserIDRec.h"

namespace corlane {

namespace {
/// The "Request-Session" of the id queue's reads.
const TJson kIdRead = {{"action", 0}};

/// The array Name of an answer's content ("[]" when absent).
TJson Rows(const std::string& Body, const char* Name) {
  // Unreadable content and a missing array both count as no rows, so callers cannot tell them from
  // an empty list.
  const TJson j = ParseJson(Body);
  if (!j.is_object() || !j.contains(Name) || !j[Name].is_array()) return NewJsonArray();
  return j[Name];
}
}  // namespace

TRequest RightCatalogueRequest() { return {"getright", {{"id", 0}, {"eid", AdminCompanyID}}, rtGetRight, kIdRead, {}}; }

// The company travels in "id" here, and the answer handler reads it back from there for the Roles
// event.
TRequest CompanyRolesRequest(int32_t Eid) { return {"getrole", {{"id", Eid}, {"eid", 0}}, rtGetRole, kIdRead, {}}; }

TRequest RolesOfRightRequest(int32_t RightId, int32_t Eid) {
  return {"getroleinfobyright", {{"id", RightId}, {"eid", Eid}}, rtRolesOfRight, kIdRead, {}};
}

TRequest RightsOfRoleRequest(int32_t RoleId) {
  return {"getrightsbyroleid", {{"id", RoleId}, {"eid", 0}}, rtRightsOfRole, kIdRead, {}};
}

TRequest RoleMembersRequest(int32_t RoleId, int32_t Eid) {
  // The role id is repeated in the session because both the answer handler and the no-answer
  // handler take it from there.
  return {"GetUsersByRoleIdStream", {{"id", RoleId}, {"eid", Eid}}, rtMembers, {{"roleid", RoleId}}, {}};
}

TRequest RenameRoleRequest(int32_t RoleId, const std::string& Caption, const std::string& Desc, int32_t Eid) {
  // Caption and description are read back from this JSON when the answer comes, to report the new
  // texts. The "action" 2 in the session marks the answer as a rename's.
  const TJson json = {{"roleid", RoleId}, {"caption", Caption}, {"des", Desc}, {"tag", 2}, {"companyid", Eid}};
  return {"setrole", {{"json", JsonToAscii(json)}, {"id", 0}, {"eid", 0}}, rtSetRole, {{"action", 2}}, {}};
}

TRequest DeleteRoleRequest(int32_t RoleId) {
  // Tag 3 in the JSON goes with "action" 3 in the session, by which the answer is reported as a
  // deletion.
  return {"setrole",
          {{"json", JsonToAscii(TJson{{"roleid", RoleId}, {"tag", 3}})}, {"id", 0}, {"eid", 0}},
          rtSetRole,
          {{"action", 3}},
          {}};
}

TRequest MemberCompanyRolesRequest(int32_t UserId, int32_t Eid) {
  // User, company and tag ride along in the session so that the answer can build the follow-up
  // request from them.
  return {"getrole", {{"id", Eid}}, rtMemberCompanyRoles, {{"tag", 2}, {"userid", UserId}, {"eid", Eid}}, {}};
}

TRequest MemberRolesRequest(int32_t UserId, int32_t Eid, int32_t Tag) {
  return {"getemp_role", {{"userid", UserId}, {"eid", Eid}}, rtMemberRoles, {{"tag", Tag}, {"userid", UserId}, {"eid", Eid}}, {}};
}

std::optional<std::vector<TRoleRow>> ParseRoleRows(const std::string& Body, bool Rights) {
  const TJson j = ParseJson(Body);
  const char* name = Rights ? "right" : "roles";
  // None means there is no such array, and the caller then raises no event; an empty array gives
  // an empty list, which is reported.
  if (!j.is_object() || !j.contains(name) || !j[name].is_array()) return std::nullopt;
  std::vector<TRoleRow> out;
  for (const TJson& e : j[name])
    out.push_back(
        {JsonInt(e, Rights ? "rightid" : "roleid"), JsonText(e, "caption"), JsonText(e, "des"), JsonInt(e, "companyid")});
  return out;
}

std::vector<int32_t> ParseRoleIds(const std::string& Body) {
  std::vector<int32_t> out;
  for (const TJson& e : Rows(Body, "roles")) out.push_back(JsonInt(e, "roleid"));
  return out;
}

std::vector<TRoleRight> ParseRoleRights(const std::string& Body) {
  std::vector<TRoleRight> out;
  for (const TJson& e : Rows(Body, "right")) out.emplace_back(JsonInt(e, "rightid"), JsonText(e, "caption"));
  return out;
}

std::vector<int32_t> ParseMemberIds(const std::string& Body) {
  TUserIDArrType recs;
  std::vector<int32_t> out;
  // Empty or unreadable content gives an empty list, so the Members event receives a list whenever
  // an answer came.
  if (Body.empty() || !ReadUserIDRecStream(Body, recs)) return out;
  for (const TUserIDRec& rec : recs) out.push_back(rec.id);
  return out;
}

// The handlers call their events without testing them first, so the owner must supply every event
// its requests can lead to.
TRoleTreeCore::TRoleTreeCore(QObject* Owner, TOrgModel& Model, TEvents Events)
    : QObject(Owner),
      FModel(Model),
      FEvents(std::move(Events)),
      IMHttpTask_ID(new TRequestQueue(this)),
      IMHttpTask_Stream(new TRequestQueue(this)),
      IMHttpTask(new TRequestQueue(this)) {
  for (int32_t state : {rtGetRight, rtGetRole, rtSetRole, rtRightsOfRole, rtRolesOfRight})
    IMHttpTask_ID->Routes().Register(state, [this](TIMPacket* p, TIMPacket* r) { OnIdAnswer(p, r); });
  IMHttpTask_Stream->Routes().Register(rtMembers, [this](TIMPacket* p, TIMPacket* r) {
    FEvents.Members(GetRequestSessionInt(r->Heads(), "roleid"), ParseMemberIds(PacketBody(p)));
  });
  // With no answer the event gets no list at all, which sets a failed request apart from a role
  // without members.
  IMHttpTask_Stream->Routes().RegisterNoAnswer(
      rtMembers, [this](TIMPacket* r) { FEvents.Members(GetRequestSessionInt(r->Heads(), "roleid"), std::nullopt); });
  for (int32_t state : {rtMemberCompanyRoles, rtMemberRoles})
    IMHttpTask->Routes().Register(state, [this](TIMPacket* p, TIMPacket* r) { OnMemberRoles(p, r); });
}

TRoleTreeCore::~TRoleTreeCore() {
  // The queues are child objects, destroyed by the QObject base only after this class's own
  // fields. Clearing them here drops queued and running requests, so no handler is called on
  // fields already gone.
  IMHttpTask_ID->Clear();
  IMHttpTask_Stream->Clear();
  IMHttpTask->Clear();
}

void TRoleTreeCore::AskCatalogue() { IMHttpTask_ID->Send(RightCatalogueRequest()); }
void TRoleTreeCore::AskRoles(int32_t Eid) { IMHttpTask_ID->Send(CompanyRolesRequest(Eid)); }
void TRoleTreeCore::AskRolesOfRight(int32_t RightId, int32_t Eid) { IMHttpTask_ID->Send(RolesOfRightRequest(RightId, Eid)); }
void TRoleTreeCore::AskRightsOfRole(int32_t RoleId) { IMHttpTask_ID->Send(RightsOfRoleRequest(RoleId)); }
void TRoleTreeCore::AskMembers(int32_t RoleId, int32_t Eid) { IMHttpTask_Stream->Send(RoleMembersRequest(RoleId, Eid)); }
void TRoleTreeCore::Rename(int32_t RoleId, const std::string& Caption, const std::string& Desc, int32_t Eid) {
  IMHttpTask_ID->Send(RenameRoleRequest(RoleId, Caption, Desc, Eid));
}
void TRoleTreeCore::Delete(int32_t RoleId) { IMHttpTask_ID->Send(DeleteRoleRequest(RoleId)); }
void TRoleTreeCore::AskMemberRoles(int32_t UserId, int32_t Eid) { IMHttpTask->Send(MemberCompanyRolesRequest(UserId, Eid)); }

void TRoleTreeCore::OnIdAnswer(TIMPacket* Packet, TIMPacket* Request) {
  const TJson& h = Request->Heads();
  const int32_t state = GetRequestSessionInt(h, "CurrProcessState");
  const std::string body = PacketBody(Packet);
  // Handled before the check for empty content, because the outcome of a change is in the answer's
  // heads and must be reported even without content.
  if (state == rtSetRole) {
    // The changed role is known from the request alone. Deleting role 7 sent "roleid" 7 with
    // "action" 3, so the event is Deleted(ok, 7).
    const TJson json = ParseJson(JsonText(h, "json"));
    const bool ok = JsonText(Packet->Heads(), "result") == "成功";
    const int32_t roleid = JsonInt(json, "roleid");
    const int action = GetRequestSessionInt(h, "action");
    if (action == 2) FEvents.Renamed(ok, roleid, JsonText(json, "caption"), JsonText(json, "des"));
    if (action == 3) FEvents.Deleted(ok, roleid);
    return;
  }
  if (body.empty()) return;  // an answer without content leaves the lists as they are
  switch (state) {
    case rtGetRight:
      if (auto rows = ParseRoleRows(body, true)) FEvents.Catalogue(*rows);
      break;
    case rtGetRole:
      // What "id" means depends on the request: the company here, the role for rtRightsOfRole and
      // the right for rtRolesOfRight.
      if (auto rows = ParseRoleRows(body, false)) FEvents.Roles(JsonInt(h, "id"), *rows);
      break;
    case rtRightsOfRole:
      FEvents.RightsOfRole(JsonInt(h, "id"), ParseRoleRights(body));
      break;
    case rtRolesOfRight:
      FEvents.RolesOfRight(JsonInt(h, "id"), ParseRoleIds(body));
      break;
    default:
      break;
  }
}

void TRoleTreeCore::OnMemberRoles(TIMPacket* Packet, TIMPacket* Request) {
  const TJson& h = Request->Heads();
  const std::string body = PacketBody(Packet);
  if (body.empty()) return;  // an answer without content leaves the lists as they are
  const int32_t user = GetRequestSessionInt(h, "userid"), eid = GetRequestSessionInt(h, "eid");
  const int32_t tag = GetRequestSessionInt(h, "tag");
  // First step: the company's roles go into the model, then the member's own are asked for with
  // the same user, company and tag. For user 5 in company 3 this ends in MemberRoles(5, 3, 2).
  if (GetRequestSessionInt(h, "CurrProcessState") == rtMemberCompanyRoles) {
    FModel.SetCompanyRoles(TUserRoleCore::Roles(body, "roles"));
    IMHttpTask->Send(MemberRolesRequest(user, eid, tag));
    return;
  }
  // The event comes last, when both role lists are in the model, so its receiver can read them
  // together.
  FModel.SetUserRoles(TUserRoleCore::Roles(body, "emp_role"));
  FEvents.MemberRoles(user, eid, tag);
}

}  // namespace corlane
