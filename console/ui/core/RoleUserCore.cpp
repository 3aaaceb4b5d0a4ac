/*
 * Builds the "setemp_role" requests and turns their answers into steps, a follow-up request or a
 * refusal. SetRequest puts a state and a session "tag" beside the JSON; OnAnswer reads that pair
 * back from the request, and RoleUserAnswer decides from it alone what comes next. The core keeps
 * no note of the operation under way, so the pair is what links an add to the cut after it.
 */
#include "console/ui/core/RoleUserCore.h"

#include "console/net/ConsoleHeads.h"

namespace corlane {

namespace {
TJson UserArray(const std::vector<int32_t>& Users) {
  TJson users = NewJsonArray();
  for (int32_t user : Users) users.push_back({{"u", user}});
  return users;
}

// Tag goes into the session, apart from the "tag" inside the JSON: a copy sends 1 in the JSON and
// 2 in the session.
TRequest SetRequest(int32_t State, int32_t Tag, const TJson& Json) {
  return {"setemp_role", {{"json", JsonToAscii(Json)}}, State, {{"tag", Tag}}, {}};
}
}  // namespace

TRequest RoleUsersAddRequest(const std::vector<int32_t>& Users, int32_t NewRoleId, int32_t CompanyId, bool Cut) {
  return SetRequest(ruAdd, Cut ? 1 : 2,
                    {{"user", UserArray(Users)}, {"tag", 1}, {"roleid", NewRoleId}, {"companyid", CompanyId}});
}

TRequest RoleUsersRemoveRequest(const std::vector<int32_t>& Users, int32_t RoleId, int32_t CompanyId, bool Everywhere,
                                int32_t State) {
  // Sent in the JSON and kept as the session tag, so that the answer can tell RemovedEverywhere
  // (2) from Removed (1).
  const int32_t dtag = Everywhere ? 2 : 1;
  return SetRequest(State, dtag,
                    {{"user", UserArray(Users)}, {"tag", 3}, {"dtag", dtag}, {"roleid", RoleId}, {"companyid", CompanyId}});
}

TRoleUserNext RoleUserAnswer(int32_t State, int32_t Tag, bool Ok) {
  TRoleUserNext next;
  if (State == ruDelete) {
    if (!Ok) return {{}, false, false, "删除用户失败"};
    next.Stored = Tag == 2 ? TRoleUserStep::RemovedEverywhere : TRoleUserStep::Removed;
  } else if (!Ok) {
    // Covers a failed add and a failed cut alike; after a failed cut the users are in both roles.
    return {{}, false, false, "移动用户失败"};
  } else if (State == ruAdd) {
    next.Stored = TRoleUserStep::Added;
    // Session tag 1 means a cut: Follows is set and Done stays false until the ruCut answer. Tag
    // 2, a copy, is done at once.
    next.Follows = Tag == 1;
  } else if (State == ruCut) {
    next.Stored = TRoleUserStep::Cut;
  } else {
    return next;  // no request of the dialog's
  }
  next.Done = !next.Follows;
  return next;
}

TRoleUserCore::TRoleUserCore(QObject* Owner, std::vector<int32_t> Users, int32_t RoleId, int32_t CompanyId, TEvents Events)
    : QObject(Owner),
      FUsers(std::move(Users)),
      FRoleId(RoleId),
      FCompanyId(CompanyId),
      FEvents(std::move(Events)),
      IMHttpTask(new TRequestQueue(this)) {
  IMHttpTask->Routes().RegisterAll([this](TIMPacket* p, TIMPacket* r) {
    // The state is read from the request, so nothing can be decided without one. A null answer
    // does pass and counts as a failure.
    if (r) OnAnswer(p, r);
  });
}

TRoleUserCore::~TRoleUserCore() = default;

void TRoleUserCore::Move(int32_t NewRoleId, bool Cut) {
  IMHttpTask->Send(RoleUsersAddRequest(FUsers, NewRoleId, FCompanyId, Cut));
}

void TRoleUserCore::Remove(bool Everywhere) {
  IMHttpTask->Send(RoleUsersRemoveRequest(FUsers, FRoleId, FCompanyId, Everywhere, ruDelete));
}

void TRoleUserCore::OnAnswer(TIMPacket* Packet, TIMPacket* Request) {
  const TRoleUserNext next =
      RoleUserAnswer(GetRequestSessionInt(Request->Heads(), "CurrProcessState"), GetRequestSessionInt(Request->Heads(), "tag"),
                     Packet && JsonText(Packet->Heads(), "result") == "成功");
  if (!next.Refusal.empty()) {
    if (FEvents.Refused) FEvents.Refused(next.Refusal);
    return;
  }
  if (next.Stored && FEvents.Stored) FEvents.Stored(*next.Stored);
  // Must go out as ruCut: with ruDelete the answer would be reported as Removed, and a failure
  // with the deletion text.
  if (next.Follows) IMHttpTask->Send(RoleUsersRemoveRequest(FUsers, FRoleId, FCompanyId, false, ruCut));
  if (next.Done && FEvents.Done) FEvents.Done();
}

}  // namespace corlane
