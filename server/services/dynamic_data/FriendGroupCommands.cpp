// The friend-group commands of the dynamic data service. Each runs on its user's queue, so a
// user's groups change on one thread at a time; the file itself is changed only under the
// friend-group file unit's lock, from a fresh copy, so a change by another writer (the
// administration server) survives.
#include <fmt/format.h>

#include "base/Digest.h"
#include "base/TextUtils.h"
#include "dynamic_data/IMDynamicDataServer.h"
#include "link/RouterCommands.h"
#include "log/SafeLogText.h"
#include "log/SysLog.h"
#include "packet/IMPacket.h"
#include "records/NetParser.h"
#include "service_base/ClientLimits.h"
#include "sys/SharedMemory.h"
#include "tessaloy/TessaloyBinding.h"

namespace {
/// Index of the group named Name, -1 when none.
int GroupIndex(const TJson& Groups, const std::string& Name) {
  if (!Groups.is_array()) return -1;
  // The first match wins if a name occurs twice.
  for (size_t i = 0; i < Groups.size(); ++i)
    if (Groups[i].is_object() && JsonText(Groups[i], "nm") == Name) return static_cast<int>(i);
  return -1;
}

// The size counts bytes, not characters: ten common Chinese characters take 30 bytes in UTF-8.
bool LongName(const std::string& Name) { return Name.size() > ClientLimits::kMaxListNameLength; }

/// A member list within its bounds: at most kMaxFriendGroupMembers names, each a string of
/// at most kMaxListNameLength bytes.
bool MembersWithinBound(const TJson& Members) {
  // The count is checked first, so an oversized list is not walked. An empty list passes.
  if (Members.size() > ClientLimits::kMaxFriendGroupMembers) return false;
  for (const auto& m : Members)
    if (!m.is_string() || LongName(m.get_ref<const std::string&>())) return false;
  return true;
}
}  // namespace

// ScopeHead comes first, because the queue is chosen by "UID" and the handler later reads the same
// head. The task takes its own references to the packet and the connection, as it runs after this
// call has returned.
void TIMDynamicDataServer::PostGroupCommand(TSvrNetIoHandler* Sender, TIMPacket* Packet) {
  ScopeHead(Sender, Packet, "UID");
  const std::string user = JsonText(Packet->Heads(), "UID");
  auto task = std::make_unique<TGroupTask>();
  task->Packet = TRef<TIMPacket>::Share(Packet);
  if (Sender) task->IO = TRef<TSvrNetIoHandler>::Share(Sender);
  // The hash depends on the user text and the number of queues, so one user keeps one queue only
  // while that number stays fixed. Different users may share a queue.
  FGroupWorks[StringHashMod(user, static_cast<int32_t>(FGroupWorks.size()))]->Post(TGroupWork::Command, std::move(task));
}

// The queue's side of PostGroupCommand. The work goes through the gate that the destructor shuts
// first, and exceptions are logged here so that they do not reach the queue.
void TIMDynamicDataServer::OnGroupTask(TGroupTask* Task) {
  if (!Task || !Task->Packet) return;
  FGate->With([&](TIMDynamicDataServer&) {
    try {
      // If the client hung up while the task waited, the command is skipped, even one that would
      // change groups. A null IO means a router packet, which goes on.
      if (Task->IO && Task->IO->IsClosed()) return;
      GroupCommands().Dispatch(*this, Task->Packet->Cmd(), Task->IO.get(), Task->Packet.get());
    } catch (const std::exception& e) {
      SysLog().LogByTime(fmt::format("TIMDynamicDataServer: {} error {}", Task->Packet->Cmd(), e.what()));
    }
  });
}

// One group without members, its name chosen by the UseDefaultGrpName setting. In each group "nm"
// holds the name and "bd" the member list.
TJson TIMDynamicDataServer::DefaultGroups() const {
  TJson g = NewJsonArray();
  g.push_back(TJson{{"nm", FUseDefaultGrpName ? "我的常用联系人" : "我的好友"}, {"bd", NewJsonArray()}});
  return g;
}

// Reads the user's groups, and stores the default group on the first read. The callback's result
// tells Update whether there is something to write: true for new defaults, false for a plain read.
// A failed write is only logged; the caller still gets what the callback copied out.
TJson TIMDynamicDataServer::GetUserGrpData(const std::string& User) {
  SysLog().LogByTime(" GetUserGrpData : " + User + " Enter ");
  TJson groups = NewJsonArray();
  if (!FGroupFiles.FileName(User)) return groups;  // not a plain name: no groups
  const bool ok = FGroupFiles.Update(User, [&](TJson& g, bool Existed) {
    if (!Existed) {
      g = DefaultGroups();
      groups = g;
      return true;
    }
    // A file that holds something other than an array reads as no groups and is left as it is.
    groups = g.is_array() ? g : NewJsonArray();
    return false;
  });
  if (!ok) SysLog().LogByTime("GetUserGrpData Error: the friend-group file of " + User + " cannot be written");
  return groups;
}

// Only logs; the asker gets no reply. A router packet has no connection to name, so its From is
// given instead.
void TIMDynamicDataServer::RefuseGroupCommand(TSvrNetIoHandler* Sender, TIMPacket* Packet, const std::string& Why) {
  const std::string user = JsonText(Packet->Heads(), "UID");
  FLimitLog.Log(Sender, Sender ? std::string() : Packet->From(),
                fmt::format("TIMDynamicDataServer {} of {}: {}; refused", Packet->Cmd(), SafeLogText(user, 64), Why));
}

// Replaces the whole member list of one group, or appends the group when the name is new. Sizes
// are checked before the file is touched.
void TIMDynamicDataServer::OnGRPUPT(TSvrNetIoHandler* Sender, TIMPacket* Packet) {
  const TJson& h = Packet->Heads();
  const std::string user = JsonText(h, "UID"), name = JsonText(h, "GNM");
  // A missing or non-array "BDS" counts as an empty list, so the group ends up without members.
  const TJson bds = h.contains("BDS") && h["BDS"].is_array() ? h["BDS"] : NewJsonArray();
  if (LongName(name) || !MembersWithinBound(bds)) {
    RefuseGroupCommand(Sender, Packet,
                       fmt::format("a group name, or members past {} or of names past {} bytes",
                                   ClientLimits::kMaxFriendGroupMembers, ClientLimits::kMaxListNameLength));
    return;
  }
  bool full = false;
  const bool ok = FGroupFiles.Update(user, [&](TJson& g, bool Existed) {
    // A user without a file starts from the default group; a file holding no array starts from an
    // empty list.
    if (!Existed || !g.is_array()) g = Existed ? NewJsonArray() : DefaultGroups();
    int at = GroupIndex(g, name);
    if (at < 0) {
      // Only a new name meets this limit, so an existing group can still be updated when the list
      // is full.
      if (g.size() >= ClientLimits::kMaxFriendGroups) {
        full = true;
        // With an existing file nothing is written; defaults made just above are still stored.
        return !Existed;
      }
      g.push_back(TJson{{"nm", name}});
      at = static_cast<int>(g.size()) - 1;
    }
    g[at]["bd"] = bds;
    return true;
  });
  // Logged after Update has returned, outside the file unit's lock.
  if (full) RefuseGroupCommand(Sender, Packet, fmt::format("it has {} friend groups", ClientLimits::kMaxFriendGroups));
  if (!ok) SysLog().LogByTime("TIMDynamicDataServer GRPUPT: the friend-group file of " + user + " was not written");
}

// An unknown name leaves an existing file alone. A user without a file who deletes the default
// group gets a stored empty list, so the default does not come back on the next read.
void TIMDynamicDataServer::OnGRPDEL(TSvrNetIoHandler*, TIMPacket* Packet) {
  const TJson& h = Packet->Heads();
  const std::string user = JsonText(h, "UID"), name = JsonText(h, "GNM");
  const bool ok = FGroupFiles.Update(user, [&](TJson& g, bool Existed) {
    if (!Existed) g = DefaultGroups();
    const int at = GroupIndex(g, name);
    if (at >= 0) g.erase(g.begin() + at);
    return at >= 0 || !Existed;
  });
  if (!ok) SysLog().LogByTime("TIMDynamicDataServer GRPDEL: the friend-group file of " + user + " was not written");
}

// Renames a group and moves it to the end: renaming B to X in A, B, C gives A, C, X.
void TIMDynamicDataServer::OnGRPRNM(TSvrNetIoHandler* Sender, TIMPacket* Packet) {
  const TJson& h = Packet->Heads();
  const std::string user = JsonText(h, "UID"), name = JsonText(h, "GNM"), newName = JsonText(h, "GNewNM");
  if (LongName(newName)) {
    RefuseGroupCommand(Sender, Packet, fmt::format("a group name past {} bytes", ClientLimits::kMaxListNameLength));
    return;
  }
  const bool ok = FGroupFiles.Update(user, [&](TJson& g, bool Existed) {
    if (!Existed) g = DefaultGroups();
    const int at = GroupIndex(g, name);
    if (at < 0) return !Existed;
    TJson group = g[at];
    // The search for the new name runs on a copy without the group itself, so its own old name
    // does not count as taken.
    TJson rest = g;
    rest.erase(rest.begin() + at);
    if (GroupIndex(rest, newName) >= 0) return !Existed;  // the new name is taken: nothing changes
    group["nm"] = newName;
    rest.push_back(std::move(group));
    g = std::move(rest);
    return true;
  });
  if (!ok) SysLog().LogByTime("TIMDynamicDataServer GRPRNM: the friend-group file of " + user + " was not written");
}

void TIMDynamicDataServer::OnGrpFrdGet(TSvrNetIoHandler* Sender, TIMPacket* Packet) {
  const std::string text = JsonToAscii(GetUserGrpData(JsonText(Packet->Heads(), "UID")));
  // The digest is taken over the JSON text before AnswerBySize may deflate it, so the asker has to
  // hash the inflated text to get a match.
  if (JsonText(Packet->Heads(), "CttMd5") == MD5String(text)) {
    Answer(Sender, Packet, NewResponse(Packet, 304).get());
    return;
  }
  AnswerBySize(Sender, Packet, text);
}

void TIMDynamicDataServer::OnFrdsDtlGet(TSvrNetIoHandler* Sender, TIMPacket* Packet) {
  const TJson& h = Packet->Heads();
  const std::string user = JsonText(h, "UID"), name = JsonText(h, "GNM");
  // Only a JSON true asks for a refresh; 1 or the text "true" does not.
  const bool refresh = h.contains("CttFrsRef") && h["CttFrsRef"].is_boolean() && h["CttFrsRef"].get<bool>();
  const std::string key = UserFriendDetailCacheKey(name, user);
  if (!refresh) {
    if (TCacheBufferPtr b = FCache.Get(key)) {
      AnswerCached(Sender, Packet, b, true);
      return;
    }
  }
  const TJson groups = GetUserGrpData(user);
  const int at = GroupIndex(groups, name);
  // An unknown group is answered with an empty list that is not cached, so a group made later is
  // found at once.
  if (at < 0) {
    auto r = NewResponse(Packet, 200);
    r->Content()->Write(std::string_view("[]"));
    Answer(Sender, Packet, r.get());
    return;
  }
  // One branch is a temporary, so the expression yields a copy, and the reference keeps it alive
  // for the query below.
  const TJson& bd = groups[at].contains("bd") ? groups[at]["bd"] : TJson(NewJsonArray());
  // The lookup is turned off because the cache was tried or refused above; the new result is still
  // stored under the key.
  CachedQuery(Sender, Packet, key, false, true, [&] { return FBinding.GetFriendsDetail(JsonToAscii(bd)); });
}

// Gathers the members of all the user's groups and sends the list to two services: in the heads
// for the subscription, in the content for the states. The asker gets no answer from here.
void TIMDynamicDataServer::OnFrdsSubStates(TSvrNetIoHandler*, TIMPacket* Packet) {
  const std::string user = JsonText(Packet->Heads(), "UID");
  TStringList members;
  for (const auto& g : GetUserGrpData(user))
    if (g.is_object() && g.contains("bd")) JsonArrayToStrings(g["bd"], members);
  auto sub = TRef<TIMPacket>::Adopt(new TIMPacket(false));
  sub->SetCmd("SubscribeUpdate");
  sub->Heads()["Bodys"] = StringsToJsonArray(&members);
  sub->Heads()["Name"] = user;
  // Both keep their plain names in every domain.
  SendPacket(RouterNames::SystemSubscribeServer, sub.get());

  auto states = TRef<TIMPacket>::Adopt(new TIMPacket());
  states->SetCmd("States-Request");
  // The user goes first and the members after; the receiver has to read them in this order.
  WriteStreamString(*states->Content(), user);
  WriteStreamStrings(*states->Content(), members);
  SendPacket(RouterNames::SystemPresenceServer, states.get());
}
