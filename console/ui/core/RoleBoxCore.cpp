/*
 * Saves a role as a chain of requests. Save sends the name and description; a good answer sends
 * the rights and, on a second queue, any waiting limits; a good answer to the rights reports the
 * role as stored. Name, description, rights and limits wait in fields between the steps. Rights
 * and limits may answer in either order, so an edit reports Done only when the rights are stored
 * and no limit answer is due.
 */
#include "console/ui/core/RoleBoxCore.h"

#include "base/TextUtils.h"
#include "console/net/ConsoleHeads.h"

namespace corlane {

namespace {
constexpr int32_t kLimitState = -1;
}

TRequest RoleRightsRequest(int32_t RoleId, int32_t Eid) {
  return {"getrole_right", {{"id", RoleId}, {"eid", Eid}}, rbRoleRight, {}, {}};
}

TRequest RoleSaveRequest(int32_t Tag, int32_t RoleId, const std::string& Name, const std::string& Desc, int32_t Eid) {
  // A creation sends role id 0 whatever RoleId holds.
  const TJson json = {{"roleid", Tag == 1 ? 0 : RoleId}, {"caption", Name}, {"des", Desc}, {"tag", Tag}, {"companyid", Eid}};
  return {"setrole", {{"json", JsonToAscii(json)}}, rbSetRole, {{"gtag", Tag}}, {}};
}

TRequest RoleRightsSaveRequest(int32_t Tag, int32_t RoleId, const std::string& Name, const std::string& Desc, int32_t Eid,
                               const std::vector<int32_t>& Rights) {
  TJson rights = NewJsonArray();
  for (int32_t id : Rights) rights.push_back({{"rightid", id}});
  const TJson json = {{"roleid", RoleId}, {"caption", Name}, {"des", Desc}, {"tag", Tag}, {"companyid", Eid}, {"rights", rights}};
  return {"setrole_right", {{"json", JsonToAscii(json)}}, rbSetRoleRight, {{"gtag", Tag}}, {}};
}

TRequest RoleLimitRequest(const std::string& Limit, int32_t RoleId, int32_t Eid) {
  return {"RoleRightLimit",
          {{"action", 1}, {"type", 0}, {"limit", Limit}, {"roleid", RoleId}, {"companyid", Eid}},
          kLimitState,
          {{"itag", 1}},
          {}};
}

std::optional<std::vector<int32_t>> ParseRoleRightIds(const std::string& Body) {
  const TJson j = ParseJson(Body);
  if (!j.is_object() || !j.contains("role_right") || !j["role_right"].is_array()) return std::nullopt;
  std::vector<int32_t> out;
  for (const TJson& e : j["role_right"]) out.push_back(JsonInt(e, "rightid"));
  return out;
}

int32_t CreatedRoleId(const std::string& Result) {
  // Nine digits keep std::stoi in range, as 999999999 fits an int32_t. "12" gives 12, while "0"
  // and a text that is not a number give -1.
  const int32_t id = IsDecimalText(Result) && Result.size() <= 9 ? std::stoi(Result) : -1;
  return id > 0 ? id : -1;
}

bool LimitStored(const std::string& Body) {
  const TJson state = ParseJson(Body);
  return state.is_object() && JsonText(state, "state") == "成功";
}

TRoleBoxCore::TRoleBoxCore(QObject* Owner, int32_t Tag, int32_t RoleId, int32_t CompanyId, TEvents Events)
    : QObject(Owner),
      FTag(Tag),
      FRoleId(Tag == 1 ? 0 : RoleId),
      FCompanyId(CompanyId),
      FEvents(std::move(Events)),
      IMHttpTask(new TRequestQueue(this)),
      IMHttpTask_LimitRight(new TRequestQueue(this)) {
  IMHttpTask->Routes().RegisterAll([this](TIMPacket* p, TIMPacket* r) {
    if (p && r) OnAnswer(p, r);
  });
  // Nil is passed on here too, because each limit request must lower the pending count even when
  // no answer came.
  IMHttpTask_LimitRight->Routes().RegisterAll([this](TIMPacket* p, TIMPacket*) { OnLimitAnswer(p); });
  if (FTag == 2) IMHttpTask->Send(RoleRightsRequest(RoleId, CompanyId));
}

TRoleBoxCore::~TRoleBoxCore() = default;

void TRoleBoxCore::Save(const std::string& Name, const std::string& Desc, std::vector<TBoxRight> Rights, std::string Limit) {
  FName = Name;
  FDesc = Desc;
  FRights = std::move(Rights);
  if (!Limit.empty()) FLimit = std::move(Limit);  // limits not yet sent stay for the next save
  IMHttpTask->Send(RoleSaveRequest(FTag, FRoleId, Name, Desc, FCompanyId));
}

void TRoleBoxCore::OnAnswer(TIMPacket* Packet, TIMPacket* Request) {
  const int32_t state = GetRequestSessionInt(Request->Heads(), "CurrProcessState");
  const std::string result = JsonText(Packet->Heads(), "result");
  if (state == rbRoleRight) {
    // An answer without a readable array raises no event, which differs from an empty array: that
    // reports a role with no rights.
    if (auto ids = ParseRoleRightIds(PacketBody(Packet)); ids && FEvents.Rights) FEvents.Rights(*ids);
    return;
  }
  const bool create = FTag == 1;
  if (state == rbSetRole) {
    if (create) {
      // The new id is kept because the rights and limits requests below need it. A failed creation
      // leaves -1 and ends the chain, so FLimit stays for a later save.
      FRoleId = CreatedRoleId(result);
      if (FRoleId <= 0) {
        if (FEvents.Refused) FEvents.Refused("创建角色失败！");
        return;
      }
    } else if (result != "成功") {
      if (FEvents.Refused) FEvents.Refused("修改角色失败！" + result);
      return;
    }
    std::vector<int32_t> ids;
    for (const auto& [id, caption] : FRights) ids.push_back(id);
    IMHttpTask->Send(RoleRightsSaveRequest(FTag, FRoleId, FName, FDesc, FCompanyId, ids));
    if (!FLimit.empty()) {
      // Counted before sending, since without a server port Send delivers the nil answer at once
      // and OnLimitAnswer counts down inside that call.
      ++FLimitPending;
      IMHttpTask_LimitRight->Send(RoleLimitRequest(FLimit, FRoleId, FCompanyId));
      FLimit.clear();
    }
    return;
  }
  if (state != rbSetRoleRight) return;
  if (result != "成功") {
    if (FEvents.Refused) FEvents.Refused(std::string(create ? "创建角色失败！" : "修改角色失败！") + result);
    return;
  }
  // The id and the rights are taken out before the fields are reset, so the Stored event still
  // reports the created role while FRoleId is already 0.
  const int32_t role = FRoleId;
  const std::vector<TBoxRight> rights = std::move(FRights);
  FRights.clear();
  if (create) {
    FRoleId = 0;  // the dialog stays open for the next role
  } else {
    FStored = true;
  }
  if (FEvents.Stored) FEvents.Stored(create, role, FName, FDesc, rights);
  Finish();
}

void TRoleBoxCore::OnLimitAnswer(TIMPacket* Packet) {
  --FLimitPending;
  // A refused limit is reported but does not hold an edit open: Finish still runs and may raise
  // Done.
  if (!(Packet && LimitStored(PacketBody(Packet))) && FEvents.Refused) FEvents.Refused("角色限制保存失败！");
  Finish();
}

// Called after both kinds of answer. If the rights are stored while one limit is pending, the
// first call does nothing and the limit's answer, bringing the count to 0, raises Done. A creation
// never does.
void TRoleBoxCore::Finish() {
  if (FTag == 2 && FStored && FLimitPending == 0 && FEvents.Done) FEvents.Done();
}

}  // namespace corlane
