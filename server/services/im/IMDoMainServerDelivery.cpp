// Message delivery, groups, the heartbeat and presence publishing of the main server.
#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "im/IMDoMainServer.h"
#include "im/IMWire.h"
#include "link/RouterCommands.h"
#include "log/SysLog.h"
#include "net/UserLock.h"
#include "packet/HeadsInPlace.h"
#include "presence_agent/IMPresence.h"
#include "records/NetParser.h"
#include "sys/SharedMemory.h"

namespace {

// Packets without heads share one static empty object, so callers can look up heads without a null
// check; otherwise the reference points into the packet and is good only as long as its heads are.
const TJson& HeadsOf(TIMPacket* p) {
  static const TJson kEmpty = NewJsonObject();
  const TJson* h = p->HeadsObject();
  return h ? *h : kEmpty;
}

// A head of the wrong type counts as an empty list and non-string elements are skipped, so
// malformed input yields fewer names rather than an exception.
TStringArray StringElements(const TJson& Array) {
  TStringArray out;
  if (!Array.is_array()) return out;
  for (const auto& v : Array)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

// Appends the string elements of From to Into, each name once, up to Cap names; returns true
// when names were left out for the cap.
bool AppendUnique(TStringArray& Into, const TJson& From, size_t Cap) {
  if (!From.is_array()) return false;
  // Seeded with the names already held, so repeats are caught both against Into and within From.
  // With Cap 3, Into [a, b] and From [b, c, d], b is skipped, c is added, and d finds the list
  // full and sets capped. A repeat met at the cap does not count as left out.
  std::unordered_set<std::string> have(Into.begin(), Into.end());
  bool capped = false;
  for (const auto& v : From) {
    if (!v.is_string()) continue;
    const std::string& s = v.get_ref<const std::string&>();
    if (have.count(s)) continue;
    if (Into.size() >= Cap) {
      capped = true;
      break;
    }
    have.insert(s);
    Into.push_back(s);
  }
  return capped;
}

bool IsLongName(const std::string& Name) { return Name.size() > TIMDoMainServer::kMaxListNameLength; }

// Removes the names longer than the bound from a JSON array; true when there were any.
bool EraseLongNames(TJson& Names) {
  // Anything but an array, such as the null left by an absent head, is returned unchanged.
  // Non-string elements are kept here; AppendUnique skips them later.
  if (!Names.is_array()) return false;
  const size_t before = Names.size();
  TJson kept = NewJsonArray();
  for (auto& v : Names)
    if (!v.is_string() || !IsLongName(v.get_ref<const std::string&>())) kept.push_back(std::move(v));
  Names = std::move(kept);
  return Names.size() != before;
}

// The head of the "MSG" from From around Content, built once for all its receivers; each
// receiver's write shares Content.
class TMsgOut {
 public:
  // FOwnLine is filled only when the caller has no ready line. It must stay declared before FHead,
  // because members are initialised in declaration order and FHead is built from it. Null content
  // gives a length of 0.
  TMsgOut(const std::string& From, std::string_view FromLine, TSharedMemory* Content)
      : FOwnLine(FromLine.empty() ? MsgHeadsLine(From) : std::string()),
        FHead(FromLine.empty() ? std::string_view(FOwnLine) : FromLine, Content ? Content->Size() : 0),
        FContent(Content) {}
  void WriteTo(TSvrNetIoHandler* IO) const { WriteMsg(IO, FHead, FContent); }

 private:
  std::string FOwnLine;
  TMsgHead FHead;
  // Held as a plain pointer without a reference, so the caller must keep the content alive while
  // it writes.
  TSharedMemory* FContent;
};

// The one string element of the array head Head of Heads, when it has exactly one; Count is
// the number of string elements.
const std::string* SoleName(const TJson* Heads, const char* Head, size_t& Count) {
  // Count tells callers apart what a null result cannot: 0 for an absent, non-array or string-free
  // head, 2 or more for several names. The returned pointer refers into Heads.
  Count = 0;
  if (!Heads) return nullptr;
  const auto it = Heads->find(Head);
  if (it == Heads->end() || !it->is_array()) return nullptr;
  const std::string* sole = nullptr;
  for (const auto& v : *it)
    if (v.is_string() && ++Count == 1) sole = &v.get_ref<const std::string&>();
  return Count == 1 ? sole : nullptr;
}

// The sole receiver of a "MSG" of flag 0 to one body and no group, read from heads text that
// has no tree yet; false when the heads ask for more (then the tree decides).
bool SoleBodyInPlace(std::string_view Heads, std::string_view& Body) {
  // The checks run from left to right and stop at the first failure, so Body means something only
  // when the result is true. It is a view tied to the heads text.
  int32_t flag = 0;
  size_t bodys = 0, groups = 0;
  std::string_view group;
  return !Heads.empty() && HeadInPlaceInt(Heads, "Flag", 0, flag) && flag == 0 && HeadInPlaceNames(Heads, "Bodys", bodys, Body) &&
         bodys == 1 && HeadInPlaceNames(Heads, "groups", groups, group) && groups == 0;
}
}  // namespace

// The names are read in place from the parsed heads.
TStringArray TIMDoMainServer::ClientReceivers(TSvrNetIoHandler* IO, const TJson* Heads, const char* Head) {
  TStringArray out;
  if (!Heads) return out;
  const auto it = Heads->find(Head);
  if (it == Heads->end() || !it->is_array()) return out;
  out.reserve(it->size());
  int removed = 0;
  for (const auto& v : *it) {
    if (!v.is_string()) continue;
    const std::string& name = v.get_ref<const std::string&>();
    // Without a filter every string name passes. Internal names are dropped one by one, and the
    // rest of the list stays in use in its original order.
    if (FFilter && FFilter->IsInternal(name))
      ++removed;
    else
      out.push_back(name);
  }
  if (removed > 0)
    LogOnce(IO, &TIMSession::InternalLogged,
            fmt::format("TIMDoMainServer client {} named internal receivers; they were removed", IO->RemoteHost()));
  return out;
}

void TIMDoMainServer::DropLongNames(TSvrNetIoHandler* IO, TStringArray& Names) {
  // remove_if keeps the order of the remaining names; the early return leaves the log flag
  // untouched when nothing was too long.
  const auto end = std::remove_if(Names.begin(), Names.end(), IsLongName);
  if (end == Names.end()) return;
  Names.erase(end, Names.end());
  LogLongNames(IO);
}

void TIMDoMainServer::LogLongNames(TSvrNetIoHandler* IO) {
  // GRP names and publish-list names share this flag, so a connection that offends in both is
  // logged once in total.
  LogOnce(IO, &TIMSession::LongNameLogged,
          fmt::format("TIMDoMainServer client {} named a group or list entry longer than {} bytes; ignored", IO->RemoteHost(),
                      kMaxListNameLength));
}

void TIMDoMainServer::OnMSG(TSvrNetIoHandler* Sender, TIMPacket* Packet) {
  auto* io = static_cast<TIMServerPacketIO*>(Sender);
  if (!NeedState(io, 0, "MSG")) return;
  // An empty message ends the connection, whereas a message sent before registration, further
  // down, is only ignored.
  if (Packet->GetContentSize() <= 0) {
    SysLog().LogByTime(fmt::format("TIMDoMainServer MSG without content from {}, closed", io->RemoteHost()));
    io->Close();
    return;
  }
  int32_t utag;
  std::string user;
  std::shared_ptr<const std::string> line;
  {
    // The session fields are copied so that the lock is not held while sending. Copying the
    // shared_ptr keeps the heads line alive for the string_view taken from it below, even if the
    // session's MsgLine is replaced meanwhile.
    TUserLock<TIMSession> s(*io);
    utag = s->UTag;
    user = s->User;
    line = s->MsgLine;
  }
  if (utag != 1) {
    LogOnce(io, &TIMSession::UnregisteredMsgLogged,
            fmt::format("TIMDoMainServer MSG from {} before REG ignored", io->RemoteHost()));
    return;
  }
  const std::string_view fromLine = line ? std::string_view(*line) : std::string_view();
  // One body and no group, the common case: the name is used where the heads hold it.
  if (std::string_view sole; SoleBodyInPlace(Packet->HeadsText(), sole)) {
    const std::string body(sole);
    // An internal name is not refused here but falls through to ClientReceivers, which removes it
    // and logs. With that name as sole receiver, DeliverMessage then gets two empty lists and
    // nothing is sent.
    if (!(FFilter && FFilter->IsInternal(body))) {
      SendToBody(user, false, kRouterMessageText, Packet->Content(), body, fromLine);
      return;
    }
  }
  // Reached when the in-place reading did not settle the message. The same one-body shortcut is
  // tried on the parsed tree, before any receiver lists are built.
  const TJson* h = Packet->HeadsObject();
  const int32_t flag = h ? JsonInt(*h, "Flag", 0) : 0;
  size_t bodyCount = 0, groupCount = 0;
  const std::string* body = SoleName(h, "Bodys", bodyCount);
  SoleName(h, "groups", groupCount);
  if (flag == 0 && body && groupCount == 0 && !(FFilter && FFilter->IsInternal(*body))) {
    SendToBody(user, false, kRouterMessageText, Packet->Content(), *body, fromLine);
    return;
  }
  const TStringArray bodys = ClientReceivers(io, h, "Bodys");
  const TStringArray groups = ClientReceivers(io, h, "groups");
  DeliverMessage(flag, user, false, kRouterMessageText, Packet->Content(), groups, bodys, fromLine);
}

void TIMDoMainServer::DeliverMessage(int32_t Flag, const std::string& From, bool FromRouter, int32_t MessageType,
                                     TSharedMemory* Content, const TStringArray& Groups, const TStringArray& Bodys,
                                     std::string_view FromLine) {
  // A non-zero Flag goes to everyone and the receiver lists are not used. Two empty lists reach
  // the last branch, which then sends nothing. MessageType matters only for bodies: Broadcast and
  // SendToGroup forward as kRouterMessageText.
  if (Flag != 0)
    Broadcast(Flag, From, FromRouter, Content, FromLine);
  else if (Bodys.size() == 1 && Groups.empty())
    SendToBody(From, FromRouter, MessageType, Content, Bodys[0], FromLine);
  else if (Bodys.empty() && Groups.size() == 1)
    SendToGroup(From, FromRouter, Content, Groups[0], FromLine);
  else
    SendToBodysAndGroups(From, FromRouter, MessageType, Content, Groups, Bodys, FromLine);
}

void TIMDoMainServer::Broadcast(int32_t Flag, const std::string& From, bool FromRouter, TSharedMemory* Content,
                                std::string_view FromLine) {
  const TMsgOut msg(From, FromLine, Content);
  // Connections that have not registered (UTag other than 1) are left out.
  for (const auto& io : FIOMap.Read_AllIO())
    if (StateOf(io.get()).UTag == 1) msg.WriteTo(io.get());
  // A message that came from the router is not handed back to it, which would send it round again.
  // The other send methods keep the same rule.
  if (!FromRouter) FRouterAgent->SendMessage(Content, From, {}, {}, Flag, kRouterMessageText);
}

void TIMDoMainServer::SendToBody(const std::string& From, bool FromRouter, int32_t MessageType, TSharedMemory* Content,
                                 const std::string& Body, std::string_view FromLine) {
  // A body connected here is served directly and the router is not involved. If a router message
  // names a body that is not here, it is dropped.
  if (TRef<TSvrNetIoHandler> io = FRouterMap.Read_UseRouter(Body)) {
    TMsgOut(From, FromLine, Content).WriteTo(io.get());
    return;
  }
  if (!FromRouter) FRouterAgent->SendMessage(Content, From, {Body}, {}, 0, MessageType);
}

void TIMDoMainServer::SendToGroup(const std::string& From, bool FromRouter, TSharedMemory* Content, const std::string& Group,
                                  std::string_view FromLine) {
  auto members = FGroupMap.UseGroupDevices(Group);
  if (!members.empty()) {
    const TMsgOut msg(From, FromLine, Content);
    for (const auto& io : members) msg.WriteTo(io.get());
  }
  // Unlike a body, a group may have members on several servers, so the router gets the message
  // even when local members were found.
  if (!FromRouter) FRouterAgent->SendMessage(Content, From, {}, {Group}, 0, kRouterMessageText);
}

void TIMDoMainServer::SendToBodysAndGroups(const std::string& From, bool FromRouter, int32_t MessageType, TSharedMemory* Content,
                                           const TStringArray& Groups, const TStringArray& Bodys, std::string_view FromLine) {
  std::vector<TRef<TSvrNetIoHandler>> targets;
  // Keyed by connection GUID, so a connection that is named as a body and is also in one or more
  // of the groups gets one copy. Say Bodys is [A, B] and Groups is [G], with A connected here and
  // in G, and B elsewhere: A is written to once, and the router gets body B and group G.
  std::unordered_set<std::string> seen;
  TStringArray remote;
  for (const auto& body : Bodys) {
    TRef<TSvrNetIoHandler> io = FRouterMap.Read_UseRouter(body);
    if (!io)
      remote.push_back(body);
    else if (seen.insert(io->Guid()).second)
      targets.push_back(std::move(io));
  }
  for (const auto& group : Groups)
    for (auto& io : FGroupMap.UseGroupDevices(group))
      if (seen.insert(io->Guid()).second) targets.push_back(std::move(io));
  if (!targets.empty()) {
    const TMsgOut msg(From, FromLine, Content);
    for (const auto& io : targets) msg.WriteTo(io.get());
  }
  // Only bodies not found here are forwarded, but the groups go out in full. When every body was
  // local and no group was named, the router is left alone.
  if (!FromRouter && (!Groups.empty() || !remote.empty()))
    FRouterAgent->SendMessage(Content, From, remote, Groups, 0, MessageType);
}

void TIMDoMainServer::OnGRP(TSvrNetIoHandler* Sender, TIMPacket* Packet) {
  auto* io = static_cast<TIMServerPacketIO*>(Sender);
  if (!NeedState(io, 0, "GRP")) return;
  const TJson* h = Packet->HeadsObject();
  auto t = std::make_unique<TMainTask>();
  // The task holds its own reference, because it runs later on the queue and the connection may
  // close in between.
  t->IO = TRef<TSvrNetIoHandler>::Share(io);
  t->Names = ClientReceivers(io, h, "Add");
  // Names to leave do not pass through the internal-name filter; only names to join do.
  if (h && h->contains("DEL")) t->Leave = StringElements((*h)["DEL"]);
  DropLongNames(io, t->Names);
  DropLongNames(io, t->Leave);
  PostRouterMap(TUserMapMsg::Groups, std::move(t));
}

// The queue worker alone changes memberships, so the count read here stays true while it adds.
void TIMDoMainServer::DoGroupChange(TMainTask& Task) {
  TSvrNetIoHandler* io = Task.IO.get();
  // A connection that closed while the task was waiting must not gain memberships any more.
  if (io->IsClosed()) return;
  const std::vector<std::string> member = FGroupMap.DeviceGroups(io->Guid());  // sorted
  std::unordered_set<std::string> added;
  bool capped = false;
  for (const auto& name : Task.Names) {
    if (std::binary_search(member.begin(), member.end(), name) || added.count(name)) continue;
    // The snapshot in member does not grow, so the names added by this task are counted
    // separately. With 998 memberships and three new names, two are added and the third sets
    // capped.
    if (member.size() + added.size() >= kMaxClientGroups) {
      capped = true;
      continue;
    }
    added.insert(name);
    FGroupMap.GroupAdd(name, io);
  }
  // Leaving comes after joining, so names left in this packet make no room for its own additions,
  // and a name in both lists ends up left.
  for (const auto& name : Task.Leave) FGroupMap.GroupRemove(name, io);
  if (capped)
    LogOnce(
        io, &TIMSession::GroupCapLogged,
        fmt::format("TIMDoMainServer client {} is in {} groups; further groups are ignored", io->RemoteHost(), kMaxClientGroups));
}

void TIMDoMainServer::OnHEAT(TSvrNetIoHandler* Sender, TIMPacket*) {
  auto* io = static_cast<TIMServerPacketIO*>(Sender);
  if (!NeedState(io, 0, "HEAT")) return;
  // The distributed setup answers with one prebuilt packet shared by all connections; otherwise
  // the employee counts themselves serve as the reply.
  if (FDistributed)
    io->WriteMem(FKeepAlivePacket.get());
  else
    SendEmployeeCount(io);
}

void TIMDoMainServer::SendEmployeeCount(TSvrNetIoHandler* IO) {
  TJson h = NewJsonObject();
  // The two counters are loaded separately, so a reply may pair a new online count with a total
  // from just before its update.
  h["online"] = FSystemEmployeeTotalOnlineCount.load();
  h["total"] = FSystemEmployeeTotalCount.load();
  WriteHeadsPacket(IO, "EMP_OTCNTUPT", h);
}

void TIMDoMainServer::OnSystemEmployeeTotalCountUpdate(TSvrNetIoHandler*, TIMPacket* Packet) {
  // Updates whose sender name is decimal text are ignored. For other senders, a packet without a
  // count head stores 0.
  if (IsDecimalText(Packet->From())) return;
  FSystemEmployeeTotalCount.store(JsonInt(HeadsOf(Packet), "count", 0));
}

void TIMDoMainServer::OnSystemEmployeeOnlineCountUpdate(TSvrNetIoHandler*, TIMPacket* Packet) {
  if (IsDecimalText(Packet->From())) return;
  FSystemEmployeeTotalOnlineCount.store(JsonInt(HeadsOf(Packet), "count", 0));
}

void TIMDoMainServer::OnPresenceRegister(TSvrNetIoHandler* Sender, TIMPacket* Packet) {
  auto* io = static_cast<TIMServerPacketIO*>(Sender);
  if (!NeedState(io, 1, "PresenceRegister")) return;
  if (!Packet->HasContent()) return;
  TSharedMemory* content = Packet->Content();
  content->SetPosition(0);
  bool ok = false;
  TIMPresence p;
  ReadPresenceFromStream(*content, ok, p);
  // An unreadable presence is dropped quietly: the connection stays open and nothing is stored or
  // published.
  if (!ok) return;
  const TSessionState st = StateOf(io);
  // Name and time from the client are overwritten with the session's user and the presence agent's
  // time, so a client cannot publish under another name.
  p.Name = st.User;
  p.Time = FPresenceAgent->GetServerTime();
  // The corrected presence is written back into the same buffer. Without cutting it to zero first,
  // the tail of a longer original would remain behind the new data.
  content->SetSize(0);
  content->SetPosition(0);
  WritePresenceToStream(p, *content);
  content->SetPosition(0);
  FPresenceAgent->Presence(st.User, io->Guid(), *content);
  PublishPresence(io, st.User, content, false);
}

void TIMDoMainServer::PublishPresence(TSvrNetIoHandler* IO, const std::string& User, TSharedMemory* Presence, bool Offline) {
  TJson h = NewJsonObject();
  h["nm"] = User;
  if (Offline) h["ol"] = true;
  auto pnf = TRef<TSharedMemory>::Adopt(BuildPacketStream("PNF", h, Presence));
  TStringArray bodys, groups;
  {
    // The publish lists are copied so that the user lock is released before delivery, which may
    // write to many connections.
    TUserLock<TIMSession> s(*IO);
    bodys = s->Bodys;
    groups = s->Groups;
  }
  // This group makes the group list non-empty, so DeliverMessage takes a branch that also goes
  // through the router, even for a user with empty publish lists or whose only listed body is
  // connected here.
  groups.push_back(RouterGroups::SubscribeServerGroup);
  DeliverMessage(0, User, false, kRouterMessageText, pnf.get(), groups, bodys);
}

void TIMDoMainServer::PublishOffline(TSvrNetIoHandler* IO, const std::string& User) {
  TIMPresence p;
  p.Name = User;
  p.StateStd = 0;
  p.Time = FPresenceAgent->GetServerTime();
  auto m = TRef<TSharedMemory>::Adopt(new TSharedMemory());
  WritePresenceToStream(p, *m);
  // Writing leaves the position at the end, so it is rewound before the stream is passed on as
  // packet content.
  m->SetPosition(0);
  PublishPresence(IO, User, m.get(), true);
}

void TIMDoMainServer::OnPublishListUpdate(TSvrNetIoHandler* Sender, TIMPacket* Packet) {
  auto* io = static_cast<TIMServerPacketIO*>(Sender);
  if (!NeedState(io, 1, "PublishListUpdate")) return;
  const TJson* h = Packet->HeadsObject();
  // The lists are copied because the filter and the length check change them. The heads here are
  // spelled "bodys" and "Groups", unlike "Bodys" and "groups" in MSG; an absent one becomes null
  // and adds nothing.
  TJson bodys = h && h->contains("bodys") ? (*h)["bodys"] : TJson();
  TJson groups = h && h->contains("Groups") ? (*h)["Groups"] : TJson();
  int removed = FFilter ? FFilter->Filter(bodys) + FFilter->Filter(groups) : 0;
  if (removed > 0)
    LogOnce(io, &TIMSession::InternalLogged,
            fmt::format("TIMDoMainServer client {} named internal receivers; they were removed", io->RemoteHost()));
  // Both results are stored before they are tested; joining the calls with || would skip the
  // groups whenever a long body name was found.
  const bool longBodys = EraseLongNames(bodys);
  const bool longGroups = EraseLongNames(groups);
  if (longBodys || longGroups) LogLongNames(io);
  bool capped = false;
  {
    TUserLock<TIMSession> s(*io);
    // Names are only ever added here, so repeated updates accumulate up to the caps. The |= runs
    // both calls even when the first one reports a full list.
    capped |= AppendUnique(s->Bodys, bodys, kMaxPublishBodys);
    capped |= AppendUnique(s->Groups, groups, kMaxPublishGroups);
  }
  // Logged after the block so that LogOnce, which works on a session flag, is called with the user
  // lock released.
  if (capped)
    LogOnce(io, &TIMSession::PublishCapLogged,
            fmt::format("TIMDoMainServer publish list of {} is full; further names are ignored", io->RemoteHost()));
}

void TIMDoMainServer::OnStateGrpUpt(TSvrNetIoHandler* Sender, TIMPacket* Packet) {
  auto* io = static_cast<TIMServerPacketIO*>(Sender);
  if (!NeedState(io, 1, "StateGrpUpt")) return;
  const TJson* h = Packet->HeadsObject();
  // A missing or malformed head gives an empty list, which is still passed to the presence agent.
  TStringArray groups = h && h->contains("Groups") ? StringElements((*h)["Groups"]) : TStringArray{};
  FPresenceAgent->GroupUpdate(StateOf(io).User, groups);
}

void TIMDoMainServer::OnStatesRequest(TSvrNetIoHandler* Sender, TIMPacket* Packet) {
  auto* io = static_cast<TIMServerPacketIO*>(Sender);
  if (!NeedState(io, 1, "States-Request")) return;
  const TJson* h = Packet->HeadsObject();
  const std::string user = StateOf(io).User;
  auto content = TRef<TSharedMemory>::Adopt(new TSharedMemory());
  // The user comes from the session, not from the packet. The order user, bodys, groups is the
  // layout of the stream, so the reader must take them in the same order; an absent list is
  // written from a null value to keep its place.
  WriteStreamString(*content, user);
  WriteStreamJsonArray(*content, h && h->contains("bodys") ? (*h)["bodys"] : TJson());
  WriteStreamJsonArray(*content, h && h->contains("groups") ? (*h)["groups"] : TJson());
  content->SetPosition(0);
  auto req = TRef<TSharedMemory>::Adopt(BuildPacketStream("States-Request", NewJsonObject(), content.get()));
  FRouterAgent->SendMessage(req.get(), user, {RouterNames::SystemPresenceServer}, {}, 0, kRouterMessageText);
}
