// The group chat service's thirteen commands, run on its work queue. The caller is the user
// a direct connection's ticket proved, or the router sender when that is a user; a service
// device acts unchecked. Members and managers are user ids: other names are dropped.
#include <fmt/format.h>

#include "base/DecimalId.h"
#include "base/Identifiers.h"
#include "base/SuperObjectEx.h"
#include "base/TextUtils.h"
#include "base/TimeUtilsEx.h"
#include "group/IMGroupChatServer.h"
#include "log/SysLog.h"
#include "packet/IMPacket.h"
#include "service_base/ClientLimits.h"
#include "service_base/imServerEntironment.h"
#include "sys/SharedMemory.h"
#include "tessaloy/TessaloyBinding.h"

namespace {

// Lets the handlers read fields without a null test: a packet without heads looks like one with an
// empty object. The reference otherwise points into the packet and lives no longer than it.
const TJson& Heads(TIMPacket* Packet) {
  static const TJson kEmpty = NewJsonObject();
  const TJson* h = Packet->HeadsObject();
  return h ? *h : kEmpty;
}

/// The user ids of a JSON array, in order; anything else is dropped.
TJson UserIds(const TJson& Heads, const char* Name) {
  // Repeats are kept and numbers are dropped: ["7", "7", "x", 5] gives ["7", "7"]. Callers that
  // count the result therefore count repeats too.
  TJson ids = NewJsonArray();
  auto it = Heads.find(Name);
  if (it == Heads.end() || !it->is_array()) return ids;
  for (const auto& v : *it)
    if (v.is_string() && IsDecimalId(v.get_ref<const std::string&>())) ids.push_back(v);
  return ids;
}

TRef<TIMPacket> NewAnswer(const std::string& Cmd) {
  auto p = TRef<TIMPacket>::Adopt(new TIMPacket(false));
  p->SetCmd(Cmd);
  return p;
}

/// Client text for a log line: printable ASCII only, at most 64 bytes.
std::string LogSafe(std::string_view Text) {
  std::string out;
  for (char c : Text.substr(0, 64)) out += (c >= 0x20 && c < 0x7F) ? c : '?';
  return out;
}

// Takes the string "1" as well as "true". A floating-point number such as 1.0 is false, since only
// integers are tested.
bool BoolHead(const TJson& h, const char* Name) {
  auto it = h.find(Name);
  if (it == h.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number_integer()) return it->get<int64_t>() != 0;
  return it->is_string() && (SameText(it->get<std::string>(), "true") || it->get<std::string>() == "1");
}

}  // namespace

// Finds out who is asking. On a direct connection a negative id leaves the caller empty. Through
// the router, "42" becomes a user, a non-decimal name becomes a device, and an empty sender
// becomes neither, which Allowed then refuses.
TGroupCaller TIMGroupChatServer::CallerOf(const TGroupChatTask& Task) const {
  TGroupCaller c;
  if (Task.IO) {
    const int32_t id = ValidatedUserId(Task.IO.get());
    if (id >= 0) c.User = std::to_string(id);
    return c;
  }
  const std::string& from = Task.Packet->From();
  if (IsDecimalText(from))
    c.User = from;
  else
    c.Device = !from.empty();
  return c;
}

// Returns null for an unknown id, and the handlers then return without an answer. The pointer is
// borrowed: FGroups owns the group until OnGroupRemove erases it.
TIMGroup* TIMGroupChatServer::GroupOf(TIMPacket* Packet) {
  auto it = FGroupsHash.find(JsonText(Heads(Packet), "ID"));
  return it == FGroupsHash.end() ? nullptr : it->second;
}

// A device passes whatever Granted says. A caller without a user id fails even when Granted is
// true, so handlers can pass true for "any known user", and an empty id cannot match an empty
// owner.
bool TIMGroupChatServer::Allowed(const TGroupCaller& Caller, bool Granted, TIMPacket* Packet) {
  if (Caller.Device || (Granted && !Caller.User.empty())) return true;
  SysLog().LogByTime(fmt::format("[GroupChatServer] {} from [{}] for group {} refused", Packet->Cmd(), Caller.User,
                                 LogSafe(JsonText(Heads(Packet), "ID"))));
  return false;
}

// Lengths are in bytes, not characters, and a text exactly at the limit passes. The check stops at
// the first text that is too long, so one request logs one line.
bool TIMGroupChatServer::TextsWithinBound(const TGroupChatTask& Task, const TGroupCaller& Caller) {
  const TJson& h = Heads(Task.Packet.get());
  for (const char* name : {"Name", "Topic", "Affiche"}) {
    if (JsonText(h, name).size() <= ClientLimits::kMaxGroupTextLength) continue;
    FLimitLog.Log(Task.IO.get(), Caller.User,
                  fmt::format("[GroupChatServer] {} from [{}]: \"{}\" longer than {} bytes; refused", Task.Packet->Cmd(),
                              Caller.User, name, ClientLimits::kMaxGroupTextLength));
    return false;
  }
  return true;
}

void TIMGroupChatServer::OnUnknownCommand(TGroupChatTask& Task) {
  SysLog().LogByTime(fmt::format("[GroupChatServer] unknown command \"{}\" ignored", LogSafe(Task.Packet->Cmd())));
}

// Creates a group for any known user or device. Each check runs only if the earlier ones passed,
// and a refused request still gets its answer.
void TIMGroupChatServer::OnGroupCreate(TGroupChatTask& Task) {
  SysLog().LogByTime("OnGroupCreate call");
  const TGroupCaller caller = CallerOf(Task);
  if (!Allowed(caller, true, Task.Packet.get())) return;
  const TJson& h = Heads(Task.Packet.get());
  // A user always becomes the owner of the group it creates; the "Owner" head is read only from a
  // device.
  const std::string owner = caller.Device ? JsonText(h, "Owner") : caller.User;
  // Refused like a failed save: the answer carries no "ID".
  bool refused = !TextsWithinBound(Task, caller);
  // Counted before InitMember drops repeats, so an id listed twice counts as two.
  if (!refused && UserIds(h, "Members").size() > ClientLimits::kMaxGroupMembers) {
    refused = true;
    FLimitLog.Log(Task.IO.get(), caller.User,
                  fmt::format("[GroupChatServer] GroupCreate from [{}]: more than {} members; refused", caller.User,
                              ClientLimits::kMaxGroupMembers));
  }
  // The count includes temporary groups. With a limit of 3, an owner of two groups may create a
  // third, and the next request is refused.
  if (auto owned = FOwnedGroups.find(owner);
      !refused && owned != FOwnedGroups.end() && owned->second >= ClientLimits::kMaxGroupsPerOwner) {
    refused = true;
    FLimitLog.Log(Task.IO.get(), caller.User,
                  fmt::format("[GroupChatServer] GroupCreate for [{}]: it owns {} groups; refused", LogSafe(owner),
                              ClientLimits::kMaxGroupsPerOwner));
  }
  if (refused) {
    auto answer = NewAnswer("GroupCreateRsp");
    SendPreparedResponse(Task, answer.get());
    return;
  }
  auto g = std::make_unique<TIMGroup>();
  g->FGroupID = DomainName(NewGuidString());
  g->FGroupName = JsonText(h, "Name");
  g->FGroupType = JsonInt(h, "Type", 0);
  g->FGroupOwner = owner;
  g->FGroupOwnerTrueName = JsonText(h, "OwnerTrueName");
  g->FGroupTopic = JsonText(h, "Topic");
  g->FGroupAffiche = JsonText(h, "Affiche");
  g->FGroupCreateTime = UtcNow();
  g->FIsTemporary = BoolHead(h, "IsTemporary");
  // The members are just the listed ids; the owner is not added to them here.
  g->InitMember(UserIds(h, "Members"));
  g->InitManager(UserIds(h, "Managers"));
  TIMGroup* created = nullptr;
  // A persistent group is registered only after its file has been written. If that fails, created
  // stays null, g is destroyed on return and the answer has no "ID".
  if (g->FIsTemporary || SaveGroup(*g)) {
    created = g.get();
    ++FOwnedGroups[g->FGroupOwner];
    FGroupsHash[g->FGroupID] = created;
    // The index lists only persistent groups, as a temporary one has no file to load later.
    if (!g->FIsTemporary) {
      FGrouplist.push_back(g->FGroupID);
      SaveIndex();
    }
    // Moving the unique_ptr does not move the group itself, so created and the pointer in
    // FGroupsHash stay valid.
    FGroups.push_back(std::move(g));
  }
  auto answer = NewAnswer("GroupCreateRsp");
  if (created) answer->Heads()["ID"] = created->FGroupID;
  SendPreparedResponse(Task, answer.get());
  if (created) Notify(created->FGroupMembers, "GrpAddYouNty", {{"ID", created->FGroupID}, {"Name", created->FGroupName}});
}

// Any member may add others. The request is taken whole or not at all: past the limit, nobody is
// added and no answer is sent.
void TIMGroupChatServer::OnGroupAddMember(TGroupChatTask& Task) {
  TIMGroup* g = GroupOf(Task.Packet.get());
  if (!g) return;
  const TGroupCaller caller = CallerOf(Task);
  if (!Allowed(caller, g->IsMember(caller.User), Task.Packet.get())) return;
  const TJson members = UserIds(Heads(Task.Packet.get()), "Members");
  size_t added = 0;
  // Counts only ids that are not members yet. With a limit of 5 and members 1, 2, 3 and 4, adding
  // 4 and 5 counts one and passes, while adding 5 and 6 counts two and is refused.
  for (const auto& m : members) added += !g->IsMember(m.get<std::string>());
  if (g->FGroupMembers.size() + added > ClientLimits::kMaxGroupMembers) {
    FLimitLog.Log(Task.IO.get(), caller.User,
                  fmt::format("[GroupChatServer] GroupAddMember from [{}]: group {} would pass {} members; refused", caller.User,
                              LogSafe(g->FGroupID), ClientLimits::kMaxGroupMembers));
    return;
  }
  for (const auto& m : members) g->AddMember(m.get<std::string>());
  SaveGroup(*g);
  // Sent after the change, so the new members get the notice too.
  Notify(g->FGroupMembers, "GrpMemberChangeNty", {{"ID", g->FGroupID}, {"Members", members}});
}

// The owner and the managers may remove anyone; other members only themselves.
void TIMGroupChatServer::OnGroupRmvMember(TGroupChatTask& Task) {
  TIMGroup* g = GroupOf(Task.Packet.get());
  if (!g) return;
  const TGroupCaller caller = CallerOf(Task);
  const TJson members = UserIds(Heads(Task.Packet.get()), "Members");
  // Leaving means that the list holds exactly one id, the caller's own. An id that was dropped by
  // UserIds does not count.
  const bool self = members.size() == 1 && members[0].get<std::string>() == caller.User && g->IsMember(caller.User);
  const bool granted = caller.User == g->FGroupOwner || g->IsManager(caller.User) || self;
  if (!Allowed(caller, granted, Task.Packet.get())) return;
  // Sent before the removal; afterwards the removed members would no longer be in the list and
  // would not hear of it.
  Notify(g->FGroupMembers, "GrpMemberRmvNty", {{"ID", g->FGroupID}, {"Members", members}});
  for (const auto& m : members) g->RemoveMemeber(m.get<std::string>());
  SaveGroup(*g);
}

// Reserved for the owner, or a device. AddManager skips ids that are not members or are managers
// already.
void TIMGroupChatServer::OnGroupAddManager(TGroupChatTask& Task) {
  TIMGroup* g = GroupOf(Task.Packet.get());
  if (!g) return;
  const TGroupCaller caller = CallerOf(Task);
  if (!Allowed(caller, caller.User == g->FGroupOwner, Task.Packet.get())) return;
  const TJson managers = UserIds(Heads(Task.Packet.get()), "Managers");
  Notify(g->FGroupMembers, "GrpAddManagerNty", {{"ID", g->FGroupID}, {"Managers", managers}});
  for (const auto& m : managers) g->AddManager(m.get<std::string>());
  SaveGroup(*g);
}

// The ids lose only their manager role and stay members.
void TIMGroupChatServer::OnGroupRemoveManager(TGroupChatTask& Task) {
  TIMGroup* g = GroupOf(Task.Packet.get());
  if (!g) return;
  const TGroupCaller caller = CallerOf(Task);
  if (!Allowed(caller, caller.User == g->FGroupOwner, Task.Packet.get())) return;
  const TJson managers = UserIds(Heads(Task.Packet.get()), "Managers");
  Notify(g->FGroupMembers, "GrpRmvManagerNty", {{"ID", g->FGroupID}, {"Managers", managers}});
  for (const auto& m : managers) g->RemoveManager(m.get<std::string>());
  SaveGroup(*g);
}

// Takes the group out of the index, the disk, the owner's count and the lookup before destroying
// it. The id and the members are copied first, because the notice goes out when g no longer
// exists.
void TIMGroupChatServer::OnGroupRemove(TGroupChatTask& Task) {
  TIMGroup* g = GroupOf(Task.Packet.get());
  if (!g) return;
  const TGroupCaller caller = CallerOf(Task);
  if (!Allowed(caller, caller.User == g->FGroupOwner, Task.Packet.get())) return;
  const std::string id = g->FGroupID;
  if (!g->FIsTemporary) {
    std::erase(FGrouplist, id);
    // The index is saved before the file is deleted. A stop in between leaves a file that the
    // index does not name, not an entry whose file is gone.
    SaveIndex();
    const std::string file = GroupFileName(id);
    if (!file.empty()) ::unlink(file.c_str());
  }
  const TStringList members = g->FGroupMembers;
  // An owner's entry is erased when its count reaches 0, so the map holds only owners with groups:
  // 2 becomes 1 and stays, 1 becomes 0 and goes.
  if (auto owned = FOwnedGroups.find(g->FGroupOwner); owned != FOwnedGroups.end() && --owned->second == 0)
    FOwnedGroups.erase(owned);
  // The lookup entry goes before the group it points to. After the next statement g dangles and
  // must not be used.
  FGroupsHash.erase(id);
  std::erase_if(FGroups, [g](const auto& p) { return p.get() == g; });
  Notify(members, "GrpRmvNty", {{"ID", id}});
}

// Open to any member. The four fields are replaced, not merged: a request without "Type" sets it
// to 0, so a client has to send them all. Texts over the limit end the request without an answer.
void TIMGroupChatServer::OnGroupInfoChange(TGroupChatTask& Task) {
  TIMGroup* g = GroupOf(Task.Packet.get());
  if (!g) return;
  const TGroupCaller caller = CallerOf(Task);
  if (!Allowed(caller, g->IsMember(caller.User), Task.Packet.get())) return;
  if (!TextsWithinBound(Task, caller)) return;
  const TJson& h = Heads(Task.Packet.get());
  g->FGroupName = JsonText(h, "Name");
  g->FGroupTopic = JsonText(h, "Topic");
  g->FGroupAffiche = JsonText(h, "Affiche");
  g->FGroupType = JsonInt(h, "Type", 0);
  SaveGroup(*g);
  auto answer = NewAnswer("GroupInfoChangeRsp");
  SendPreparedResponse(Task, answer.get());
  Notify(g->FGroupMembers, "GrpInfoChangeNty", {{"ID", g->FGroupID}});
}

void TIMGroupChatServer::OnGroupChatMessage(TGroupChatTask& Task) {
  TIMGroup* g = GroupOf(Task.Packet.get());
  if (!g) return;
  const TGroupCaller caller = CallerOf(Task);
  if (!Allowed(caller, g->IsMember(caller.User), Task.Packet.get())) return;
  TIMPacket* request = Task.Packet.get();
  // The sender is overwritten with the proven user id, so a user cannot write in another's name. A
  // device's own value is kept.
  if (!caller.Device) request->Heads()["_MSGSND"] = caller.User;
  const TJson& h = Heads(request);
  // A temporary group gets the packet through SendGroupPacket, and the sender is not taken out
  // here. The steps below apply only to persistent groups.
  if (g->FIsTemporary) {
    SendGroupPacket(g->FGroupID, request);
    return;
  }
  if (g->FGroupMembers.empty()) return;
  // A copy, because the sender is removed from it: with members 1, 2 and 3, a message from 2 goes
  // to 1 and 3. If the sender is the only member, nothing is sent.
  TStringList receivers = g->FGroupMembers;
  const std::string sender = JsonText(h, "_MSGSND");
  RemoveAllStrings(receivers, sender);
  if (receivers.empty()) return;
  SendReliable(receivers, request, sender, JsonText(h, "_MSGID"));
}

// Passes a request on to the group's owner alone. The caller need not be a member, but a user's
// "UserID" is overwritten with its proven id.
void TIMGroupChatServer::OnGroupApplyNty(TGroupChatTask& Task) {
  TIMGroup* g = GroupOf(Task.Packet.get());
  if (!g) return;
  const TGroupCaller caller = CallerOf(Task);
  if (!Allowed(caller, true, Task.Packet.get())) return;
  TIMPacket* request = Task.Packet.get();
  if (!caller.Device) request->Heads()["UserID"] = caller.User;
  const TJson& h = Heads(request);
  // A device can create a group with any text as its owner. Such an owner is no user to deliver
  // to, so the request is dropped.
  if (!IsDecimalText(g->FGroupOwner)) return;
  SendReliable({g->FGroupOwner}, request, JsonText(h, "UserID"), JsonText(h, "_MSGID"));
}

// Answers with the fields of TIMGroup::GetGroupInfo as JSON content.
void TIMGroupChatServer::OnGetGroupInfo(TGroupChatTask& Task) {
  TIMGroup* g = GroupOf(Task.Packet.get());
  if (!g) return;
  auto answer = NewAnswer("Response");
  answer->SetContent(NewSharedMemory(JsonToAscii(g->GetGroupInfo())));
  SendResponse(Task, answer.get(), -1);
}

// The group supplies only the ids; their details come from the binding and are passed on
// unchanged. Without a binding, or when it returns nothing, the answer carries 500 and no content.
void TIMGroupChatServer::OnGetGrpMembers(TGroupChatTask& Task) {
  TIMGroup* g = GroupOf(Task.Packet.get());
  if (!g) return;
  TJson members = NewJsonArray();
  for (const auto& m : g->FGroupMembers) members.push_back(m);
  std::optional<std::string> detail;
  if (FBinding) detail = FBinding->GetFriendsDetail(JsonToAscii(members));
  auto answer = NewAnswer("Response");
  if (!detail) {
    SendResponse(Task, answer.get(), 500);
    return;
  }
  answer->SetContent(NewSharedMemory(*detail));
  SendResponse(Task, answer.get(), -1);
}

void TIMGroupChatServer::OnUserGrpSearch(TGroupChatTask& Task) {
  const TGroupCaller caller = CallerOf(Task);
  if (!Allowed(caller, true, Task.Packet.get())) return;
  // A user can search only for its own groups: the "UserID" head is read only from a device.
  const std::string user = caller.Device ? JsonText(Heads(Task.Packet.get()), "UserID") : caller.User;
  TJson found = NewJsonArray();
  // Goes through all groups, temporary ones included, with one hash lookup each. A user who is in
  // none gets an empty array, not an error.
  for (const auto& g : FGroups)
    if (g->IsMember(user)) found.push_back(g->GetGroupInfo());
  auto answer = NewAnswer("UserGrpSearchRsp");
  answer->SetContent(NewSharedMemory(JsonToAscii(found)));
  SendPreparedResponse(Task, answer.get());
}
