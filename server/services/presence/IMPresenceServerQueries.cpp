// The presence server's router packets: presence queries, the other domains' notices, and
// what it publishes through the router.
#include <fmt/format.h>

#include <unordered_set>

#include "base/SuperObjectEx.h"
#include "base/TextUtils.h"
#include "link/IMRouterDevice.h"
#include "link/RouterCommands.h"
#include "log/SysLog.h"
#include "packet/IMPacket.h"
#include "packet/PacketText.h"
#include "packet/ZipContent.h"
#include "presence/IMPresenceServer.h"
#include "records/NetParser.h"
#include "sys/SharedBuffer.h"
#include "sys/SharedMemory.h"

namespace {

bool IsUserName(const std::string& From) { return IsDecimalText(From); }

TRef<TIMPacket> NewTextPacket(const std::string& Cmd, TJson Heads) {
  auto p = TRef<TIMPacket>::Adopt(new TIMPacket(false));
  p->SetCmd(Cmd);
  p->SetHeads(std::move(Heads));
  return p;
}

}  // namespace

void TIMPresenceServer::OnDevicePacket(const std::string& From, TSharedMemory* Content, int32_t MessageType) {
  if (MessageType != 0 || !Content) return;
  Content->SetPosition(0);
  auto packet = TRef<TIMPacket>::Adopt(StreamToPacket(*Content));
  if (!packet) return;
  packet->SetFrom(From);
  try {
    RouterCommands().Dispatch(*this, packet->Cmd(), packet.get());
  } catch (const std::exception& e) {
    SysLog().LogByTime(fmt::format("[{}] TIMPresenceServer.OnDevicePacket Cmd:{} Error: {}", FContext, packet->Cmd(), e.what()));
  }
}

void TIMPresenceServer::OnUnknownPacket(TIMPacket* Packet) {
  SysLog().LogByTime(
      fmt::format("[{}] 状态服务器收到未知命令，来自 {}", FContext, IsUserName(Packet->From()) ? Packet->From() : "device"));
}

void TIMPresenceServer::OnStatesRequest(TIMPacket* Packet) {
  if (!Packet->HasContent()) return;
  TSharedMemory& c = *Packet->Content();
  c.SetPosition(0);
  std::string requester = ReadStreamString(c);
  TStringArray users, groups;
  ReadStreamStringArray(c, users);
  ReadStreamStringArray(c, groups);
  // A user's request is answered to that user, whatever requester it names.
  if (IsUserName(Packet->From()) && requester != Packet->From()) {
    SysLog().LogByTime(
        fmt::format("[{}] States-Request from {} names another requester; answered to the sender", FContext, Packet->From()));
    requester = Packet->From();
  }
  if (requester.empty()) return;
  TStringList names;
  if (groups.empty()) {
    names = users;
  } else if (groups.size() == 1 && users.empty()) {
    FPresenceMap->Read_GetGroupUsers(groups[0], names);
  } else {
    names = users;
    std::unordered_set<std::string> seen(users.begin(), users.end());
    for (const auto& g : groups) {
      TStringList members;
      FPresenceMap->Read_GetGroupUsers(g, members);
      for (auto& m : members)
        if (seen.insert(m).second) names.push_back(std::move(m));
    }
  }
  SendStatesResponse(requester, names, Packet, false);
}

void TIMPresenceServer::OnStatesRequestA(TIMPacket* Packet) {
  const TJson* h = Packet->HeadsObject();
  TStringList names;
  if (h && h->contains("bodys") && (*h)["bodys"].is_array())
    for (const auto& b : (*h)["bodys"])
      if (b.is_string()) names.push_back(b.get<std::string>());
  if (Packet->From().empty()) return;
  SendStatesResponse(Packet->From(), names, Packet, true);
}

void TIMPresenceServer::SendStatesResponse(const std::string& requester, const TStringList& names, TIMPacket* Request,
                                           bool CopySession) {
  std::string data;
  for (const auto& name : names) {
    // Streams are copied back to back as stored, never parsed.
    if (TRef<TSharedBuffer> p = FPresenceMap->Read_UsePresence(name))
      data.append(reinterpret_cast<const char*>(p->buffer()), static_cast<size_t>(p->Size()));
  }
  TJson heads = NewJsonObject();
  if (CopySession) {
    const TJson* h = Request->HeadsObject();
    if (h && h->contains("Request-Session")) heads["Request-Session"] = (*h)["Request-Session"];
  }
  if (data.size() > kPlainResponseMax) {
    heads["Content-Encoding"] = "ZIP";
    data = ZipBytes(data);
  }
  auto answer = NewTextPacket("States-Response", std::move(heads));
  if (!data.empty()) answer->SetContent(NewSharedMemory(data));
  FRouterDevice->SendPacket(answer.get(), requester);
}

// ---- domains ----

void TIMPresenceServer::PublishDomainPNF(const std::string& name, bool offline, std::string_view Stream, TDateTime Time) {
  // One notice per stored update: written straight into the router message, the same bytes
  // as the heads object {"nm", "PSvrID", "PTM", "ol"} of a packet written to a stream.
  const std::string_view content = offline ? std::string_view() : Stream;
  const std::string nm = JsonToAscii(TJson(name)), ptm = JsonToAscii(TJson(Time)), length = std::to_string(content.size());
  auto m = TRef<TSharedMemory>::Adopt(new TSharedMemory());
  // The PSvrID is a GUID text, which needs no escaping.
  for (std::string_view piece :
       {std::string_view("DomainPNF "), std::string_view(length), std::string_view("\r\n{\"nm\":"), std::string_view(nm),
        std::string_view(",\"PSvrID\":\""), std::string_view(FServerGuid), std::string_view("\",\"PTM\":"), std::string_view(ptm),
        std::string_view(offline ? ",\"ol\":true}\r\n" : ",\"ol\":false}\r\n"), content})
    m->Write(piece);
  FRouterDevice->SendMessage(m.get(), TStringArray{}, TStringArray{RouterGroups::PresenceServerGroup}, 0, 0);
}

void TIMPresenceServer::OnDomainPNF(TIMPacket* Packet) {
  // Only another domain's presence server speaks for other domains' users: a user could
  // otherwise erase or forge anyone's presence through "MSG".
  if (IsUserName(Packet->From())) {
    SysLog().LogByTime(fmt::format("[{}] DomainPNF from user {} ignored", FContext, Packet->From()));
    return;
  }
  auto t = std::make_unique<TTask>();
  t->Text = TRef<TIMPacket>::Share(Packet);
  FPresenceMapUpdateQueue->Post(TPresenceMsg::DomainPNF, std::move(t));
}

void TIMPresenceServer::DoDomainPNF(TIMPacket* Packet) {
  const TJson* h = Packet->HeadsObject();
  if (!h) return;
  const std::string server = JsonText(*h, "PSvrID");
  const std::string name = JsonText(*h, "nm");
  if (server.empty() || name.empty() || server == FServerGuid) return;
  FDomainServerKeep.DomainUpdate(server);
  const bool offline = h->contains("ol") && (*h)["ol"].is_boolean() && (*h)["ol"].get<bool>();
  if (offline) {
    FPresenceMap->Write_RemovePresence(name);
    return;
  }
  const TDateTime time = h->contains("PTM") && (*h)["PTM"].is_number() ? (*h)["PTM"].get<double>() : 0;
  const std::string_view bytes = Packet->HasContent() ? Packet->Content()->View() : std::string_view();
  StorePresence(name, bytes, server, time);
}

void TIMPresenceServer::OnDomainPRSSvrHEAT(TIMPacket* Packet) {
  if (IsUserName(Packet->From())) {
    SysLog().LogByTime(fmt::format("[{}] DomainPRSSvrHEAT from user {} ignored", FContext, Packet->From()));
    return;
  }
  const TJson* h = Packet->HeadsObject();
  const std::string server = h ? JsonText(*h, "PSvrID") : std::string();
  if (!server.empty() && server != FServerGuid) FDomainServerKeep.DomainUpdate(server);
}

void TIMPresenceServer::SendDomainHeat() {
  FDomainServerKeep.DomainCheck();
  TJson h = NewJsonObject();
  h["PSvrID"] = FServerGuid;
  auto p = NewTextPacket("DomainPRSSvrHEAT", std::move(h));
  FRouterDevice->SendPacketGroup(p.get(), RouterGroups::PresenceServerGroup);
}

void TIMPresenceServer::SendOnlineCount() {
  TJson h = NewJsonObject();
  h["count"] = FPresenceMap->Read_GetPresenceCount();
  auto p = NewTextPacket("SystemEmployeeOnlineCountUpdate", std::move(h));
  if (FRouterDevice) FRouterDevice->SendPacketGroup(p.get(), RouterGroups::MainServerGroup);
}
