/*
 * Runs one session as a chain of callbacks. Connect starts a TCP attempt whose outcome reaches
 * ConnectStep through a temporary message box; a socket becomes the connection, whose packets go
 * to PacketStep and whose end goes to CloseStep. CloseStep reads two flags set earlier to tell
 * what the end means: reconnect after a redirect, quiet finish after Close, otherwise error 2.
 * Boxes of pending work sit in FIMTasks, so clearing it cancels their callbacks. FActive follows
 * Open and the closing paths, not Connect.
 */
#include "console/net/IMSession.h"

#include <algorithm>

#include "console/net/ConsoleUtils.h"
#include "console/net/IMConnectionBase.h"
#include "console/net/IMPacket.h"
#include "console/net/IMSessionGlobals.h"
#include "console/net/NetConnector.h"
#include "console/net/NetMessageEngine.h"
#include "console/net/NetWorkEngine.h"
#include "console/net/NetWorkStartup.h"
#include "console/net/PacketUnCompress.h"
#include "log/SysLog.h"
#include "sys/SharedMemory.h"

namespace corlane {

namespace {
constexpr int32_t kConnectWait = 8000;
constexpr int64_t kCopyPiece = 1 << 20;

TNetWorkEngine& RunningEngine() {
  TNetWorkEngine* e = NetWorkEngine();
  if (!e) RaiseError("TIMSession: the network runtime is not running");
  return *e;
}
}  // namespace

TIMSession::TIMSession() = default;

TIMSession::~TIMSession() {
  // Pending boxes go first and the handlers are detached before Close, so that no step calls into
  // a session being destroyed.
  FIMTasks.ClearTask();
  if (FIMConnection) {
    FIMConnection->OnPacket = nullptr;
    FIMConnection->OnClose = nullptr;
    FIMConnection->Close();
    FIMConnection.reset();
  }
}

void TIMSession::Connect(const std::string& Host, int port) {
  auto* box = new TIMMessageBox(RunningEngine().MessageEngine(), nullptr);
  box->OnMessage = [this](TIMMessageBox* b, int m, TNetMessage* d) { ConnectStep(b, m, d); };
  FIMTasks.AddTask(box);
  RunningEngine().Connector().TcpConnect(Host, port, box->ID(), 0);
  box->Wait(kConnectWait);
}

void TIMSession::ConnectStep(TIMMessageBox* Box, int WMNetMessage, TNetMessage* MessageData) {
  // Stays -1 when the 8000 ms run out (message 2) or the message is of another type; both end as
  // error 1.
  int s = -1;
  if (WMNetMessage == NetMsg::TcpConnect)
    if (auto* m = dynamic_cast<TNetTcpConnectMessage*>(MessageData)) s = m->TakeSocket();
  // The socket is taken out before the message is disposed of. Removing the task frees Box, so
  // nothing below may touch it.
  TNetMessage::Dispose(MessageData);
  FIMTasks.RemoveTask(Box);
  if (s == -1) {
    if (Events.OnSessionError) Events.OnSessionError(this, 1);
    return;
  }
  auto* c = new TIMConnectionBase(RunningEngine(), s, TNetSocketType::tcp);
  FIMConnection = TRef<TIMConnectionBase>::Share(c);
  // Both handlers are set before ReadPacket so that the first packet or an early close finds them.
  c->OnPacket = [this](TIMConnectionBase*, TIMPacket* p) { PacketStep(p); };
  c->OnClose = [this](TNetIOHandler*) { CloseStep(); };
  c->ReadPacket();
}

void TIMSession::PacketStep(TIMPacket* Packet) {
  if (Packet->Cmd() == "Redirect") {
    // The new address is only noted here; CloseStep connects to it once the old connection has
    // ended.
    FRedirecting = true;
    FRedirectHost = JsonText(Packet->Heads(), "Host");
    FRedirectPort = JsonInt(Packet->Heads(), "Port", 0);
    auto nat = Packet->Heads().find("NotCheckNatMapped");
    if (nat == Packet->Heads().end() || !(nat->is_boolean() && nat->get<bool>())) {
      // The address-translation comparison, which never changes the host.
      (void)GetHostNetType(FRedirectHost);
    }
    if (FIMConnection) FIMConnection->Close();
    return;
  }
  if (Events.OnSessionPacket) Events.OnSessionPacket(this, Packet);
}

void TIMSession::CloseStep() {
  if (FIMConnection) {
    FIMConnection->OnPacket = nullptr;
    FIMConnection->OnClose = nullptr;
  }
  FIMConnection.reset();
  if (FRedirecting) {
    FRedirecting = false;
    Connect(FRedirectHost, FRedirectPort);
    return;
  }
  if (FClosingConnection) {
    // Our own Close: the session ends quietly.
    FClosingConnection = false;
    FActive = false;
    if (Events.OnSessionClosed) Events.OnSessionClosed(this);
    return;
  }
  // FActive is left unchanged, so the owner can still call Close after this error.
  if (Events.OnSessionError) Events.OnSessionError(this, 2);
}

void TIMSession::Open() {
  if (FActive) return;
  FClosing = 0;
  FActive = true;
  if (Events.OnSessionOpened) Events.OnSessionOpened(this);
}

void TIMSession::Close() {
  if (!FActive) return;
  // Drops a connect or decompression still under way, so its result no longer reaches the session.
  FIMTasks.ClearTask();
  // FClosing stays 1 until Open, so a second Close while the connection is still ending does not
  // announce the closing again.
  if (FClosing == 0) {
    FClosing = 1;
    if (Events.OnSessionClosing) Events.OnSessionClosing(this, 0);
  }
  if (FIMConnection) {
    // Left set, a redirect in progress would make CloseStep connect again instead of ending the
    // session.
    FRedirecting = false;
    FClosingConnection = true;
    FIMConnection->Close();  // the close step follows
    return;
  }
  FActive = false;
  if (Events.OnSessionClosed) Events.OnSessionClosed(this);
}

void TIMSession::Close(TIMSessionCloseReason Reason, const std::string& StrReason) {
  SetCloseDescription(Reason, StrReason);
  Close();
}

void TIMSession::Established() {
  if (Events.OnSessionEstablished) Events.OnSessionEstablished(this);
}

void TIMSession::Progress(const std::string& Description) {
  if (Events.OnSessionProgress) Events.OnSessionProgress(this, Description);
}

void TIMSession::SetCloseDescription(TIMSessionCloseReason R, const std::string& StrReason) {
  // The first reason wins: scLoginFailed followed by scOffline keeps scLoginFailed until
  // ResetCloseDescription.
  if (FCloseDescription.R != TIMSessionCloseReason::scNone) return;
  FCloseDescription = {R, StrReason};
}

void TIMSession::ResetCloseDescription() { FCloseDescription = {}; }

void TIMSession::WritePacket(TIMPacket* Packet) {
  if (FIMConnection) FIMConnection->WritePacket(Packet);
}

// Needs a connection, which both calling SendMessage overloads check first, as it is used below
// without a test.
void TIMSession::SendMSG(const std::vector<std::string>& ToBodys, const std::vector<std::string>& toGroups,
                         TSharedMemory* Content, int Flag) {
  TRef<TIMPacket> p = TRef<TIMPacket>::Adopt(new TIMPacket());
  p->SetCmd("MSG");
  p->Heads()["Bodys"] = StringArrayToJSON(ToBodys);
  p->Heads()["groups"] = StringArrayToJSON(toGroups);
  p->Heads()["Flag"] = Flag;
  p->Heads()["From"] = std::to_string(SessionUserID());
  if (Content && Content->Size() > 0) {
    auto* copy = new TSharedMemory();
    // Copies in pieces of 1 MiB: 2500000 bytes go as 1048576, 1048576 and 402848.
    for (int64_t at = 0; at < Content->Size(); at += kCopyPiece)
      copy->Write(Content->Memory() + at, static_cast<size_t>(std::min(kCopyPiece, Content->Size() - at)));
    p->SetContent(copy);  // adopted
  }
  FIMConnection->WritePacket(p.get());
}

void TIMSession::SendMessage(const std::vector<std::string>& ToBodys, const std::vector<std::string>& toGroups,
                             TSharedMemory* Content, int Flag) {
  if (FIMConnection) SendMSG(ToBodys, toGroups, Content, Flag);
}

void TIMSession::SendMessage(const std::vector<std::string>& ToBodys, const std::vector<std::string>& toGroups, TIMPacket* packet,
                             int Flag) {
  if (!FIMConnection || !packet) return;
  // This changes the caller's packet, and comes before WriteToStream so that the inner heads carry
  // the sender.
  packet->Heads()["From"] = std::to_string(SessionUserID());
  auto* whole = new TSharedMemory();
  packet->WriteToStream(*whole);
  SendMSG(ToBodys, toGroups, whole, Flag);
  whole->Release();
}

void TIMSession::SendMessage(const std::string& Recevier, TIMPacket* packet) { SendMessage({Recevier}, {}, packet, 0); }

void TIMSession::DispatchMessagePacket(TIMPacket* MessagePacket) {
  TRef<TIMPacket> p = TRef<TIMPacket>::Adopt(MessagePacket);
  if (!p) return;
  // Only a boolean false turns inflation off; a value of another type, such as the text "false",
  // leaves it on.
  bool autoInflate = true;
  if (p->HeadsIsValid()) {
    auto rs = p->Heads().find("Request-Session");
    if (rs != p->Heads().end() && rs->is_object()) {
      auto ad = rs->find("Auto-Decompress");
      if (ad != rs->end() && ad->is_boolean()) autoInflate = ad->get<bool>();
    }
  }
  if (p->HasContent() && p->HeadsIsValid() && JsonText(p->Heads(), "Content-Encoding") == "ZIP" && autoInflate) {
    TNetWorkEngine& e = RunningEngine();
    auto* box = new TIMMessageBox(e.MessageEngine(), nullptr);
    box->OnMessage = [this](TIMMessageBox* b, int, TNetMessage* d) {
      // The extra reference keeps the packet alive past Dispose and is then taken over by the
      // nested DispatchMessagePacket. A failed inflation delivers nothing.
      TIMPacket* inflated = nullptr;
      if (auto* m = dynamic_cast<TPacketUnCompressMessage*>(d))
        if (m->Ok() && m->Packet()) inflated = m->Packet()->AddRef();
      TNetMessage::Dispose(d);
      FIMTasks.RemoveTask(b);
      if (inflated) DispatchMessagePacket(inflated);
    };
    FIMTasks.AddTask(box);
    // detach gives up p's reference, so p no longer holds the packet after this call.
    StartPacketUnCompress(e.CompletionPortEngine(), e.MessageEngine(), p.detach(), box->ID(), e.Settings().MaxContentLength);
    return;
  }
  if (Events.OnSessionMessage) Events.OnSessionMessage(this, p.get());
}

}  // namespace corlane
