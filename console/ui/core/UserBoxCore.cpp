/*
 * Backs a user picker for one role: it looks up company users, loads departments on demand and
 * stores the chosen membership. OpenDept answers from the model or sends a request whose answer
 * OnDeptUsers adds to the model. Confirm turns the difference between the chosen users and
 * FMembers into steps, which go out one by one, each after the one before was stored. FSteps holds
 * the steps not yet answered, so a non-empty queue also means busy.
 */
#include "console/ui/core/UserBoxCore.h"

#include <algorithm>

#include "base/TextUtils.h"
#include "console/ui/core/OrgLoad.h"
#include "console/ui/core/OrgModel.h"
#include "records/UserIDRec.h"

namespace corlane {

namespace {
constexpr int32_t kTreeTag = 1;  // the picker's part of the load keys
}

std::vector<TRoleUser*> FindCompanyUsers(const TOrgModel& Model, int32_t Eid, const std::string& Text, bool ByLogin) {
  const std::string text = TrimString(Text);
  std::vector<TRoleUser*> out;
  // Blank text finds nobody, rather than every user whose name is empty.
  if (text.empty()) return out;
  // Only the search text is trimmed, and the match is exact. Several users may share a real name,
  // hence a list.
  for (TRoleUser* u : Model.CompanyUserList)
    if (u->eid == Eid && (ByLogin ? u->username : u->realname) == text) out.push_back(u);
  return out;
}

std::vector<TRoleUser*> CompanyUsers(const TOrgModel& Model, int32_t Eid) {
  std::vector<TRoleUser*> out;
  for (TRoleUser* u : Model.CompanyUserList)
    if (u->eid == Eid) out.push_back(u);
  return out;
}

// Chosen 4, 5, 5, 9 against Members 1, 4, 2 with Records 2 gives an add of 5, 9 and then a removal
// of 2, 1. Users in both lists cause no traffic, and a user chosen twice is added once.
std::deque<TUserBoxStep> UserBoxSteps(const std::vector<int32_t>& Chosen, const std::vector<int32_t>& Members, size_t Records) {
  const std::unordered_set<int32_t> members(Members.begin(), Members.end());
  const std::unordered_set<int32_t> chosen(Chosen.begin(), Chosen.end());
  std::vector<int32_t> adds, removes;
  std::unordered_set<int32_t> seen;
  for (int32_t user : Chosen)
    if (!members.count(user) && seen.insert(user).second) adds.push_back(user);
  for (auto it = Members.rbegin(); it != Members.rend(); ++it)
    if (!chosen.count(*it)) removes.push_back(*it);
  std::deque<TUserBoxStep> steps;
  // A size of 0 would keep the loop below from advancing.
  Records = std::max<size_t>(Records, 1);
  // Adds go first; as a refusal drops the remaining steps, a failed add means that no one is
  // removed.
  for (bool add : {true, false}) {
    const std::vector<int32_t>& users = add ? adds : removes;
    for (size_t from = 0; from < users.size(); from += Records) {
      const size_t to = std::min(users.size(), from + Records);
      steps.push_back({add, std::vector<int32_t>(users.begin() + from, users.begin() + to)});
    }
  }
  return steps;
}

// The "user" array stays empty, since the ids travel in the stream part. Only a removal carries
// "dtag".
TRequest UserBoxStreamRequest(const TUserBoxStep& Step, int32_t RoleId, int32_t CompanyId) {
  TJson json = {{"user", NewJsonArray()}, {"tag", Step.Add ? 2 : 3}};
  if (!Step.Add) json["dtag"] = 1;
  json["roleid"] = RoleId;
  json["companyid"] = CompanyId;
  return {"setemp_roleStream", {{"json", JsonToAscii(json)}}, ubStream, {}, WriteUserIDStream(Step.Users)};
}

TRequest UserBoxDeptRequest(int32_t CompanyId, const std::string& Bm) {
  return {"GetEmployeeInfo", {{"eid", CompanyId}, {"dept", Bm}}, ubDeptUsers, {{"eid", CompanyId}, {"bm", Bm}}, {}};
}

std::vector<int32_t> ParseDeptUserIds(const std::string& Body) {
  const TJson j = ParseJson(Body);
  std::vector<int32_t> users;
  if (j.is_object() && j.contains("emp") && j["emp"].is_array())
    for (const TJson& e : j["emp"])
      if (const int32_t user = JsonInt(e, "u"); user != 0) users.push_back(user);
  return users;
}

TUserBoxCore::TUserBoxCore(QObject* Owner, TOrgModel& Model, int32_t RoleId, int32_t CompanyId, std::vector<int32_t> Members,
                           TEvents Events)
    : QObject(Owner),
      FModel(Model),
      FRoleId(RoleId),
      FCompanyId(CompanyId),
      FTask(new TRequestQueue(this)),
      FEvents(std::move(Events)),
      FMembers(std::move(Members)) {
  FTask->Routes().RegisterAll([this](TIMPacket* p, TIMPacket* r) {
    if (!r) return;
    // Both kinds of request share one queue; whatever is not a department load is taken as a
    // stream answer.
    if (GetRequestSessionInt(r->Heads(), "CurrProcessState") == ubDeptUsers)
      OnDeptUsers(p, r);
    else
      OnStream(p);
  });
}

TUserBoxCore::~TUserBoxCore() {
  FTask->Clear();
  // A department asked for and not answered is asked again next time.
  for (const std::string& key : FAsked) FModel.ForgetDeptLoad(key, true);
}

std::string TUserBoxCore::LoadKey(const std::string& Bm) const {
  return DeptKey(FCompanyId, Bm) + "_" + std::to_string(kTreeTag);
}

// No value means either that Bm is the department opened last or that its load has just been asked
// for, in which case DeptUsers brings the ids later. An empty list means that the model has a load
// on record but no employees there.
std::optional<std::vector<int32_t>> TUserBoxCore::OpenDept(const std::string& Bm) {
  const std::string key = LoadKey(Bm);
  if (key == FLastKey) return std::nullopt;
  FLastKey = key;
  if (!FModel.DeptLoad(key)) {
    FModel.SetDeptLoad(key, TDeptLoad::Pending);
    FAsked.push_back(key);
    FTask->Send(UserBoxDeptRequest(FCompanyId, Bm));
    return std::nullopt;
  }
  std::vector<int32_t> users;
  for (const TEmployee* e : FModel.EmpList)
    if (e->companyid == FCompanyId && e->deptid == Bm) users.push_back(e->userid);
  return users;
}

void TUserBoxCore::OnDeptUsers(TIMPacket* Packet, TIMPacket* Request) {
  const std::string bm = JsonText(Request->Heads()["Request-Session"], "bm");
  const std::string key = LoadKey(bm);
  // Both marks have to go: the load record would stop a new request, and FLastKey would make
  // OpenDept return before even looking at it.
  if (!Packet) {  // asked again on the next press
    FModel.ForgetDeptLoad(key);
    if (FLastKey == key) FLastKey.clear();
    return;
  }
  FModel.SetDeptLoad(key, TDeptLoad::Loaded);
  const std::vector<int32_t> users = ParseDeptUserIds(PacketBody(Packet));
  for (int32_t user : users) {
    // An employee the model already holds is not added twice, though the event below still lists
    // the id.
    if (FModel.EmpHash.count(EmpKey(FCompanyId, bm, user))) continue;
    TEmpItem item;
    item.id = user;
    if (auto it = FModel.UserHash.find(std::to_string(user)); it != FModel.UserHash.end()) {
      item.um = it->second->username;
      item.rm = it->second->realname;
    }
    AddDeptEmployee(FModel, FCompanyId, bm, item);
  }
  FEvents.DeptUsers(bm, users);
}

// False also when Chosen equals the present members, as there is nothing to send; no event follows
// in that case.
bool TUserBoxCore::Confirm(const std::vector<int32_t>& Chosen) {
  if (!FSteps.empty()) return false;  // streams under way
  FSteps = UserBoxSteps(Chosen, FMembers);
  if (FSteps.empty()) return false;
  SendStep();
  return true;
}

void TUserBoxCore::SendStep() {
  FEvents.Sending(FSteps.front().Add);
  FTask->Send(UserBoxStreamRequest(FSteps.front(), FRoleId, FCompanyId));
}

void TUserBoxCore::OnStream(TIMPacket* Packet) {
  if (FSteps.empty()) return;
  TUserBoxStep step = std::move(FSteps.front());
  FSteps.pop_front();
  if (!Packet || JsonText(Packet->Heads(), "result") != "成功") {
    // Steps already stored remain in FMembers, so a later Confirm sends only what is still
    // missing.
    FSteps.clear();
    FEvents.Refused(step.Add ? "添加用户失败" : "删除用户失败");
    return;
  }
  // FMembers follows each stored step before Stored is raised, and so mirrors what the server has
  // accepted so far.
  if (step.Add) {
    FMembers.insert(FMembers.end(), step.Users.begin(), step.Users.end());
  } else {
    const std::unordered_set<int32_t> gone(step.Users.begin(), step.Users.end());
    std::erase_if(FMembers, [&](int32_t u) { return gone.count(u) > 0; });
  }
  FEvents.Stored(step);
  if (!FSteps.empty()) {
    SendStep();
    return;
  }
  FEvents.Done();
}

}  // namespace corlane
