// Login, registration, forced logouts and tickets of the main server.
#include <fmt/format.h>

#include "base/Digest.h"
#include "base/Identifiers.h"
#include "base/KeyStore.h"
#include "base/StringCipher.h"
#include "base/TextUtils.h"
#include "im/IMDoMainServer.h"
#include "im/IMWire.h"
#include "link/RouterCommands.h"
#include "log/SafeLogText.h"
#include "log/SysLog.h"
#include "net/UserLock.h"
#include "packet/IMHeads.h"

namespace {

// Stands in a shared empty object for a packet without heads, so the JsonText and JsonInt reads of
// the handlers get their defaults instead of a null pointer.
const TJson& HeadsOf(TIMPacket* p) {
  static const TJson kEmpty = NewJsonObject();
  const TJson* h = p->HeadsObject();
  return h ? *h : kEmpty;
}

// The client's code for its challenge: MD5 of the connection's GUID enciphered under the client key text.
bool ClientCodeOk(const std::string& Guid, const std::string& CCode) {
  const std::string expected = MD5String(EncryptString(Guid, KeyStore().Require(Keys::ClientKeyText)));
  if (expected.size() != CCode.size()) return false;
  unsigned char diff = 0;
  // Collects the differences of all bytes instead of stopping at the first one, so the time taken
  // does not tell how much of the code was right. The length check above keeps the index inside
  // CCode.
  for (size_t i = 0; i < expected.size(); ++i) diff |= static_cast<unsigned char>(expected[i] ^ CCode[i]);
  return diff == 0;
}
}  // namespace

// Starts a login that OnUserValidateResult finishes later: the connection becomes Pending, its
// GUID travels in the request session, and the login server's answer brings the GUID back to find
// the connection again.
void TIMDoMainServer::OnLOGIN(TSvrNetIoHandler* Sender, TIMPacket* Packet) {
  auto* io = static_cast<TIMServerPacketIO*>(Sender);
  const TJson& h = HeadsOf(Packet);
  // A logged-in connection is checked again; one check at a time.
  if (TUserLock<TIMSession>(*io)->Login == TLoginState::Pending) {
    SysLog().LogByTime(
        fmt::format("TIMDoMainServer LOGIN from {} ignored: a login is pending on this connection", io->RemoteHost()));
    return;
  }
  // A missing LoginDevice counts as 0, so such a login must also carry the right client code.
  if (JsonInt(h, "LoginDevice", 0) == 0 && !ClientCodeOk(io->Guid(), JsonText(h, "CCode"))) {
    SysLog().LogByTime(fmt::format("TIMDoMainServer LOGIN from {} with a wrong client code, closed", io->RemoteHost()));
    io->Close();
    return;
  }
  // Set before the request goes out, because OnUserValidateResult drops an answer for a connection
  // that is not Pending.
  TUserLock<TIMSession>(*io)->Login = TLoginState::Pending;
  {
    std::lock_guard g(FPendingLock);
    // The entry holds the tick at which the wait runs out: a login at tick 5000 is stored as 5000
    // + LoginPendingMs. The answer erases it.
    FPendingLogins[io->Guid()] = GetTickMs() + LoginPendingMs;
  }

  TRef<TIMPacket> req = TRef<TIMPacket>::Adopt(new TIMPacket(false));
  req->SetCmd("UserValidate");
  TJson& r = req->Heads();
  r["username"] = JsonText(h, "UserName");
  r["password"] = JsonText(h, "Ticket");
  r["ExInfo"] = JsonText(h, "ExInfo");
  r["ChallengeCode"] = io->Guid();
  r["companyid"] = JsonInt(h, "CompanyID", 0);
  if (h.contains("pw")) r["pw"] = JsonText(h, "pw");
  TJson session = NewJsonObject();
  session["io"] = io->Guid();
  SetRequestSession(r, session);
  SendServerPacket(req.get(), FLoginServerName);
}

void TIMDoMainServer::OnUserValidateResult(TSvrNetIoHandler*, TIMPacket* Packet) {
  // The sender is checked first, since the answer decides which user a connection belongs to; only
  // the login server may give it.
  if (Packet->From() != FLoginServerName) {
    SysLog().LogByTime(fmt::format("TIMDoMainServer UserValidateResult from \"{}\" ignored", SafeLogText(Packet->From())));
    return;
  }
  const TJson& h = HeadsOf(Packet);
  const std::string guid = GetRequestSessionValue(h, "io");
  if (guid.empty()) return;
  TRef<TSvrNetIoHandler> io = FIOMap.Read_UseIO(guid);
  // The client may have gone while the login server was working; then nobody is left to answer.
  if (!io || io->IsClosed()) return;
  const bool pending = TUserLock<TIMSession>(*io)->Login == TLoginState::Pending;
  if (!pending) {
    SysLog().LogByTime(
        fmt::format("TIMDoMainServer UserValidateResult for {} without a pending login ignored", SafeLogText(guid)));
    return;
  }
  {
    std::lock_guard g(FPendingLock);
    FPendingLogins.erase(guid);
  }
  // A missing Result becomes -1. Only values above 0 are user ids, so 0 and negative numbers both
  // end in the refusal below.
  const int32_t result = h.contains("Result") ? JsonInt(h, "Result", -1) : -1;
  TJson rsp = NewJsonObject();
  rsp["UserId"] = result;
  // The packet ends with this handler: its user record moves into the answer.
  if (Packet->HeadsObject()) {
    TJson& heads = Packet->Heads();
    const auto info = heads.find("UserInfo");
    if (info != heads.end() && info->is_object()) rsp["UserInfo"] = std::move(*info);
  }
  auto* pio = static_cast<TIMServerPacketIO*>(io.get());
  if (result > 0) {
    rsp["Error"] = 0;
    // A registered connection starts over: its name goes before the new one may "REG".
    const TSessionState before = StateOf(io.get());
    if (before.UTag == 1 && !before.User.empty()) LeaveRegistration(io.get(), before.User);
    {
      TUserLock<TIMSession> s(*io);
      if (before.UTag == 1) {
        s->User.clear();
        s->MsgLine.reset();
        s->Bodys.clear();
        s->Groups.clear();
      }
      // State 0 is what OnREG asks for, so a connection that was registered before must send "REG"
      // again under its new user.
      s->UTag = 0;
      s->UserId = result;
      s->Login = TLoginState::Accepted;
    }
    pio->SetIsValidated(true);
    pio->SetDefaultMaxHeadLength(kLoggedInMaxLength);
    pio->SetDefaultMaxContentLength(kLoggedInMaxLength);
    const std::string key = JsonText(h, "UserPassword");
    if (key.empty()) {
      // A key from an earlier login on this connection must not go on vouching for tickets of the
      // new user.
      FLoginKeyMap.RemoveLoginKey(guid);
      SysLog().LogByTime(fmt::format("TIMDoMainServer user {} logged in without a login key: its tickets are refused", result));
    } else {
      FLoginKeyMap.AddLoginKey(guid, key);
    }
    // Sent after the session and the login key are in place, so a client that reacts at once with
    // "REG" or a ticket finds both.
    WriteHeadsPacket(pio, "LOGINRSP", rsp);
    SendEmployeeCount(pio);
  } else {
    rsp["Error"] = 1004;
    // The connection leaves Pending before the answer is queued, and the graceful close comes
    // after it because the client should still read error 1004.
    TUserLock<TIMSession>(*io)->Login = TLoginState::None;
    WriteHeadsPacket(pio, "LOGINRSP", rsp);
    pio->CloseGraceful();
  }
}

void TIMDoMainServer::OnREG(TSvrNetIoHandler* Sender, TIMPacket* Packet) {
  auto* io = static_cast<TIMServerPacketIO*>(Sender);
  if (!NeedState(io, 0, "REG")) return;
  const TJson& h = HeadsOf(Packet);
  const TSessionState st = StateOf(io);
  // The registered name is the user id in decimal: user 1042 must send UserName "1042". A client
  // therefore cannot register under a name other than the one it logged in with.
  const std::string name = std::to_string(st.UserId);
  if (JsonText(h, "UserName") != name) {
    SysLog().LogByTime(fmt::format("TIMDoMainServer REG from {} names another user than its login, closed", io->RemoteHost()));
    io->Close();
    return;
  }
  // RegisterBody sends nothing and reports nothing without a router connection, so the client is
  // told here with Wait -1 and error 1001.
  if (!FRouterAgent->Active()) {
    TJson rsp = NewJsonObject();
    rsp["Wait"] = -1;
    rsp["Error"] = 1001;
    WriteHeadsPacket(io, "REGRSP", rsp);
    return;
  }
  // No answer is written yet. The router's reply comes back through OnAgentBodyRegister, which
  // sends a refusal itself and leaves the success to DoBodyRegister.
  FRouterAgent->RegisterBody(name, io->Guid(), io->RemoteHost(), JsonText(h, "Version"));
}

void TIMDoMainServer::OnAgentBodyRegister(const std::string& Name, const std::string& Guid, bool Ok, int32_t Wait) {
  if (!Ok) {
    TRef<TSvrNetIoHandler> io = FIOMap.Read_UseIO(Guid);
    if (!io) return;
    TJson rsp = NewJsonObject();
    rsp["Error"] = 1005;
    rsp["Wait"] = Wait;
    WriteHeadsPacket(io.get(), "REGRSP", rsp);
    return;
  }
  auto t = std::make_unique<TMainTask>();
  t->Name = Name;
  t->Guid = Guid;
  // Success changes the user map, so it goes through the same queue as closes, leaves and forced
  // logouts.
  PostRouterMap(TUserMapMsg::Register, std::move(t));
}

void TIMDoMainServer::DoBodyRegister(TMainTask& Task) {
  TRef<TSvrNetIoHandler> io = FIOMap.Read_UseIO(Task.Guid);
  bool registered = false;
  if (io) {
    TUserLock<TIMSession> s(*io);
    // The closed check and the session change share one user lock, so the three registration
    // fields are set together or not at all.
    if (!io->IsClosed()) {
      s->UTag = 1;
      s->User = Task.Name;
      s->MsgLine = std::make_shared<const std::string>(MsgHeadsLine(Task.Name));
      registered = true;
    }
  }
  // The router already holds the name by now. If the connection has gone, the name is given back,
  // or it would stay registered with no client behind it.
  if (!registered) {
    FRouterAgent->UnRegisterBody(Task.Name);
    return;
  }
  // The map entry comes before "REGRSP", so the user can be found by name as soon as the client
  // learns that it is registered.
  FRouterMap.Write_UpdateRouter(Task.Name, "", "", io.get(), 0, 0);
  TJson rsp = NewJsonObject();
  rsp["Error"] = 0;
  WriteHeadsPacket(io.get(), "REGRSP", rsp);
}

void TIMDoMainServer::OnAgentBodyForceOffLine(const std::string& Body, const std::string& Ip) {
  auto t = std::make_unique<TMainTask>();
  t->Name = Body;
  t->Ip = Ip;
  PostRouterMap(TUserMapMsg::ForceOffline, std::move(t));
}

void TIMDoMainServer::DoBodyForceOffline(TMainTask& Task) {
  TRef<TSvrNetIoHandler> io = FRouterMap.Read_UseRouter(Task.Name);
  // With no connection under this name there is nobody to send "KILL" to, and the name is released
  // at the router directly. Otherwise closing the connection leads to the release, in
  // DoConnectionClosed.
  if (!io) {
    FRouterAgent->UnRegisterBody(Task.Name);
    return;
  }
  TJson kill = NewJsonObject();
  kill["IP"] = Task.Ip;
  WriteHeadsPacket(io.get(), "KILL", kill);
  io->CloseGraceful();
}

void TIMDoMainServer::OnAgentBodyOverdue(const TStringArray& Bodys) {
  auto t = std::make_unique<TMainTask>();
  t->Names = Bodys;
  PostRouterMap(TUserMapMsg::Overdue, std::move(t));
}

// The router no longer holds these users for this server: their sessions end as forced logouts.
void TIMDoMainServer::DoBodyOverdue(TMainTask& Task) {
  for (const auto& name : Task.Names) {
    TRef<TSvrNetIoHandler> io = FRouterMap.Read_UseRouter(name);
    // A name without a connection needs no work here: the agent has dropped it from its own list
    // before reporting it.
    if (!io) continue;
    SysLog().LogByTime(fmt::format("TIMDoMainServer user {} overdue at the router, session ended", name));
    TJson kill = NewJsonObject();
    kill["IP"] = "";
    WriteHeadsPacket(io.get(), "KILL", kill);
    io->CloseGraceful();
  }
}

void TIMDoMainServer::DoConnectionClosed(TMainTask& Task) {
  TSvrNetIoHandler* io = Task.IO.get();
  // Works from the state and name carried by the task. A connection that never registered has no
  // name to release, but its group memberships are removed all the same.
  if (Task.UTag == 1 && !Task.Name.empty()) {
    FRouterAgent->UnRegisterBody(Task.Name);
    FRouterMap.Write_RemoveRouterItem(Task.Name, io, true);
  }
  FGroupMap.DeviceRemove(io);
}

// Undoes a registration while the connection stays open for its next user. The caller clears the
// session only afterwards, so Bodys and Groups, the receivers of presence notices, are still
// filled when the offline notice is published.
void TIMDoMainServer::LeaveRegistration(TSvrNetIoHandler* IO, const std::string& Name) {
  FPresenceAgent->Remove(Name);
  PublishOffline(IO, Name);
  // Sent now, so the router has it before any "REG" the new answer lets the client send.
  FRouterAgent->UnRegisterBody(Name);
  auto t = std::make_unique<TMainTask>();
  // The task holds its own reference, so the connection object still exists when the queue reaches
  // it.
  t->IO = TRef<TSvrNetIoHandler>::Share(IO);
  t->Name = Name;
  PostRouterMap(TUserMapMsg::Leave, std::move(t));
}

// Uses the name stored in the task, because the session may have lost it or taken a new one by the
// time this runs.
void TIMDoMainServer::DoLeaveRegistration(TMainTask& Task) {
  FRouterMap.Write_RemoveRouterItem(Task.Name, Task.IO.get(), true);
  FGroupMap.DeviceRemove(Task.IO.get());
}

void TIMDoMainServer::OnTicketValidate(TSvrNetIoHandler*, TIMPacket* Packet) {
  // Users register under decimal names, so a sender such as "1042" is a client and gets no answer.
  if (IsDecimalText(Packet->From())) {
    SysLog().LogByTime(fmt::format("TIMDoMainServer TicketValidate from user {} ignored", Packet->From()));
    return;
  }
  const TJson& h = HeadsOf(Packet);
  const std::string uid = JsonText(h, "UID");
  const int32_t sn = JsonInt(h, "SN", 0);
  int32_t userId = -1;
  bool valid = false;
  if (!uid.empty()) {
    TRef<TSvrNetIoHandler> io = FIOMap.Read_UseIO(uid);
    // A ticket counts only while the connection that logged in is still open and its login key
    // accepts the ticket together with SN.
    if (io && !io->IsClosed() && FLoginKeyMap.isValid(uid, JsonText(h, "Ticket"), sn)) {
      valid = true;
      userId = StateOf(io.get()).UserId;
    }
  }
  TRef<TIMPacket> rsp = TRef<TIMPacket>::Adopt(new TIMPacket(false));
  rsp->SetCmd("TicketValidateResult");
  TJson& r = rsp->Heads();
  // The asker's session values go back unchanged, so it can match the answer to its request.
  CopyRequestSession(h, r);
  r["result"] = valid ? 0 : -1;
  r["UserId"] = valid ? userId : -1;
  SysLog().LogByTime(fmt::format("TIMDoMainServer TicketValidate UID:{} SN:{} result:{} server:{} from:{} answer:{}",
                                 SafeLogText(uid), sn, valid ? 0 : -1, FServerName, SafeLogText(Packet->From()),
                                 SafeLogText(JsonToAscii(r), 1024)));
  SendServerPacket(rsp.get(), Packet->From());
}
