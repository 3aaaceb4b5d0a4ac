/*
 * Sends a user's full role list for one company and, once the server accepts it, brings the model
 * into line. Store keeps the list and sends it; OnAnswer has StoredRoles compare it with the
 * model's lists, replaces the user's roles there and then reports the difference. The model stays
 * as it was until the answer is a success.
 */
#include "console/ui/core/RolesSelectCore.h"

#include <unordered_set>

#include "console/net/ConsoleHeads.h"
#include "console/ui/core/OrgModel.h"

namespace corlane {

TRequest UserRolesStoreRequest(const std::vector<int32_t>& Roles, int32_t UserId, int32_t CompanyId, int32_t Tag) {
  TJson roles = NewJsonArray();
  for (int32_t role : Roles) roles.push_back({{"roleid", role}});
  const TJson json = {{"roletable", roles}, {"userid", UserId}, {"companyid", CompanyId}};
  return {"UpdateRoleUser", {{"json", JsonToAscii(json)}}, 0, {{"gtag", Tag}}, {}};
}

// With 3 and 5 in UserRoleList and Roles 5, 7, Held becomes 5, 7 and Left becomes 3. Left is read
// from the model's old list, so this has to run before ReplaceUserRoles.
TRolesStored StoredRoles(const TOrgModel& Model, const std::vector<int32_t>& Roles, int32_t UserId, int32_t CompanyId) {
  TRolesStored out;
  const std::unordered_set<int32_t> ids(Roles.begin(), Roles.end());
  for (int32_t role : Roles) {
    auto r = std::make_unique<TRole>();
    r->roleid = role;
    r->userid = UserId;
    r->eid = CompanyId;
    for (const auto& c : Model.CompanyRoleList)
      if (c->roleid == role) r->caption = c->caption;
    out.Held.push_back(std::move(r));
  }
  for (const auto& r : Model.UserRoleList)
    if (r->eid == CompanyId && r->userid == UserId && !ids.count(r->roleid)) out.Left.push_back(r->roleid);
  return out;
}

TRolesSelectCore::TRolesSelectCore(QObject* Owner, TOrgModel& Model, int32_t UserId, int32_t CompanyId, TEvents Events)
    : QObject(Owner),
      FModel(Model),
      FUserId(UserId),
      FCompanyId(CompanyId),
      FEvents(std::move(Events)),
      IMHttpTask(new TRequestQueue(this)) {
  IMHttpTask->Routes().RegisterAll([this](TIMPacket* p, TIMPacket* r) {
    // OnAnswer reads the packet's heads unchecked, so a missing answer stops here.
    if (p && r) OnAnswer(p, r);
  });
}

TRolesSelectCore::~TRolesSelectCore() = default;

void TRolesSelectCore::Store(const std::vector<int32_t>& Roles, int32_t Tag) {
  // Kept because OnAnswer takes the list from here, not from the request.
  FRoles = Roles;
  IMHttpTask->Send(UserRolesStoreRequest(Roles, FUserId, FCompanyId, Tag));
}

void TRolesSelectCore::OnAnswer(TIMPacket* Packet, TIMPacket*) {
  const std::string result = JsonText(Packet->Heads(), "result");
  if (result != "成功") {
    if (FEvents.Refused) FEvents.Refused("添加角色失败," + result);
    return;
  }
  TRolesStored stored = StoredRoles(FModel, FRoles, FUserId, FCompanyId);
  std::vector<std::pair<int32_t, std::string>> held;
  // Ids and captions are copied out first, since the next call moves Held into the model.
  for (const auto& r : stored.Held) held.emplace_back(r->roleid, r->caption);
  FModel.ReplaceUserRoles(FCompanyId, std::move(stored.Held));
  if (FEvents.Stored) FEvents.Stored(stored.Left, held);
}

}  // namespace corlane
