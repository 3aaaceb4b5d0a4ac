#include "relay/IMRelayServer.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

#include "base/Digest.h"
#include "base/Identifiers.h"
#include "base/KeyStore.h"
#include "log/SafeLogText.h"
#include "log/SysLog.h"
#include "net/AcceptedConnection.h"
#include "net/SvrCompletionPortEngine.h"
#include "net/UserLock.h"
#include "service_base/ServiceAddresses.h"
#include "service_base/imServerEntironment.h"
#include "sys/ServiceContext.h"
#include "udt/NetUDTHeads.h"

namespace {
constexpr const char* kContext = "RelayServer";
constexpr int32_t kRelayTag = 1;
constexpr size_t kDiscoverySize = 44;
constexpr int64_t kDropLogMs = 60000;
// The UDP loop's batch: datagrams received, and answered or forwarded, per system call.
constexpr size_t kUdpBatch = 64;
constexpr size_t kUdpBufferSize = 65535;

TRelayConnction* AsRelay(TSvrNetIoHandler* IO) { return static_cast<TRelayConnction*>(IO); }
}  // namespace

TRelayServer::TRelayServer(const std::string& RouterHost, int32_t RouterPort, TSvrCompletionPortEngine* AEventEngine,
                           std::string ServerBindKey)
    : TIMAppServerBaseEx(RouterHost, RouterPort, {}, kContext, DomainName(NewGuidString()), AEventEngine),
      FKeyText(std::move(ServerBindKey)) {
  Commands();  // a repeated command raises here
}

const TRelayServer::TLineCommands& TRelayServer::Commands() {
  using S = TRelayServer;
  static const TLineCommands table({{"bind", &S::OnBind},
                                    {"connect", &S::OnConnect},
                                    {"serverbind", &S::OnServerBind},
                                    {"serverbindlogin", &S::OnServerBindLogin}});
  return table;
}

TRelayServer::TRelayServer(const TServiceContext& Context)
    : TRelayServer("127.0.0.1", ServiceAddresses::RouterPort.Read(Context.Config), Context.Engine,
                   KeyStore().Require(Keys::RelayServerBindKeyText)) {
  FBindIP = ServiceAddresses::RelayIP.Read(Context.Config);
  FTcpPort = ServiceAddresses::RelayTcpPort.Read(Context.Config);
  FUdpPort = ServiceAddresses::RelayUdpPort.Read(Context.Config);
  FForwardLoopback = RelayKeys::ForwardLoopback.Read(Context.Config);
}

TRelayServer::~TRelayServer() {
  if (FUdpThread.joinable()) {
    FUdpThread.request_stop();
    FUdpThread.join();
  }
  if (FGate) FGate->Shut();
  StopServer();
  if (FUDPSocket >= 0) ::close(FUDPSocket);
}

bool TRelayServer::Start() { return Run(FBindIP, FUdpPort, FTcpPort, kContext); }

bool TRelayServer::BindUdpSocket(int32_t Port) {
  FUDPSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (FUDPSocket < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(static_cast<uint16_t>(Port));
  // A bounded wait, so the loop sees its stop.
  timeval tv{0, 200000};
  ::setsockopt(FUDPSocket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  int buf = 1 << 20;
  ::setsockopt(FUDPSocket, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
  ::setsockopt(FUDPSocket, SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
  socklen_t len = sizeof a;
  if (::bind(FUDPSocket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(FUDPSocket, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    SysLog().LogByTime(fmt::format("[{}] UDP port {} cannot be bound: {}", kContext, Port, std::strerror(errno)));
    ::close(FUDPSocket);
    FUDPSocket = -1;
    return false;
  }
  FBoundUdpPort = ntohs(a.sin_port);
  return true;
}

bool TRelayServer::Run(const std::string& BindIp, int32_t UdpBindPort, int32_t TcpBindPort, const std::string& Context) {
  FGate = TOwnerGate<TRelayServer>::Create(*this);
  if (!BindUdpSocket(UdpBindPort)) return false;
  if (!TIMAppServerBaseEx::Run(BindIp.empty() ? "." : BindIp, TcpBindPort, Context)) {
    ::close(FUDPSocket);
    FUDPSocket = -1;
    return false;
  }
  FUdpThread = std::jthread([this](std::stop_token s) { UdpReceiveLoop(s); });
  return true;
}

// ---- TCP ----

void TRelayServer::OnSocketAccept(void*, int S, TNetSocketType, const std::string& Context) {
  auto* io = NewAcceptedConnection<TRelayConnction>(*FEventEngine, S, Context, kContext);
  if (!io) return;
  io->SetTimeout(kNewTimeOut);
  AddConnection(io);
  io->OnClose = FGate->Bind([](TRelayServer& r, TSvrNetIoHandler* s) { r.OnConnectionClose(AsRelay(s)); });
  io->OnLine = FGate->Bind([](TRelayServer& r, TSvrNetIoHandler* s, const std::string& l) { r.OnLine(AsRelay(s), l); });
  io->OnBuffer = FGate->Bind([](TRelayServer& r, TSvrNetIoHandler* s, void*, int32_t n) { r.OnRelayBuffer(AsRelay(s), n); });
  io->OnUserTag = FGate->Bind([](TRelayServer& r, TSvrNetIoHandler* s, int32_t) { r.OnRelayUserTag(AsRelay(s)); });
  io->ReadLine(kMaxLine);
}

std::string TRelayServer::LineCommand(const std::string& Line, TJson& Out) {
  if (Line.size() > static_cast<size_t>(kMaxLine)) return {};
  Out = ParseJson(Line);
  if (!Out.is_object()) return {};
  auto it = Out.find("cmd");
  if (it == Out.end() || !it->is_string()) return {};
  const std::string& cmd = it->get_ref<const std::string&>();
  return Commands().Has(cmd) ? cmd : std::string();
}

void TRelayServer::OnLine(TRelayConnction* IO, const std::string& Line) {
  TJson j;
  const std::string cmd = LineCommand(Line, j);
  if (cmd.empty()) {
    SysLog().LogByTime(fmt::format("[{}] bad line [{}] Socket:{}", kContext, SafeLogText(Line, 128), IO->LogSocket()));
    IO->Close();
    return;
  }
  try {
    Commands().Dispatch(*this, cmd, IO, j);
  } catch (const std::exception& e) {
    SysLog().LogByTime(fmt::format("[{}] {} failed: {}", kContext, cmd, e.what()));
    IO->Close();
  }
}

void TRelayServer::OnBind(TRelayConnction* IO, const TJson& Line) {
  // The base's ticket check, from the line's ticket heads; no further line is read.
  StdIOTicketCheck(IO, Line);
}

void TRelayServer::DoTicketValidateResult(const TJson& Session, int32_t Result, int32_t UserId, const std::string& From) {
  TRef<TSvrNetIoHandler> io = TakeTicketCheck(Session, From);
  if (!io) return;
  auto* rc = AsRelay(io.get());
  Lock();
  if (!rc->isClosing()) {
    if (Result != 0 || UserId < 0)
      rc->Close();
    else
      SetWaiting(rc);
  }
  Unlock();
}

void TRelayServer::SetWaiting(TRelayConnction* IO) {
  IO->SetIsValidated(true);
  IO->State = TRelayConnectionState::rcsWaitOther;
  IO->SetTimeout(kBoundTimeOut);
  IO->WriteLine(IO->Guid());
}

void TRelayServer::OnServerBind(TRelayConnction* IO, const TJson&) {
  if (TUserLock<TIoSession>(*IO)->UTag != 0) {
    IO->Close();
    return;
  }
  TUserLock<TIoSession>(*IO)->UTag = 1;
  IO->WriteLine(IO->Guid());
  IO->ReadLine(kMaxLine);
}

std::string TRelayServer::ServerBindCode(const std::string& Guid, const std::string& KeyText) {
  return MD5String(Guid + KeyText);
}

void TRelayServer::OnServerBindLogin(TRelayConnction* IO, const TJson& Line) {
  {
    TUserLock<TIoSession> s(*IO);
    if (s->UTag != 1) {
      IO->Close();
      return;
    }
    s->UTag = 2;
  }
  if (JsonText(Line, "logincode") != ServerBindCode(IO->Guid(), FKeyText)) {
    SysLog().LogByTime(fmt::format("[{}] wrong serverbindlogin, Socket:{}", kContext, IO->LogSocket()));
    IO->Close();
    return;
  }
  Lock();
  if (!IO->isClosing()) SetWaiting(IO);
  Unlock();
}

void TRelayServer::OnConnect(TRelayConnction* IO, const TJson& Line) {
  TRef<TSvrNetIoHandler> found = UseConnection(JsonText(Line, "ticket"));
  if (!found) return;  // no answer, nothing more read
  auto* other = AsRelay(found.get());
  bool paired = false;
  Lock();
  if (other != IO && other->State == TRelayConnectionState::rcsWaitOther && IO->State == TRelayConnectionState::rcsNone &&
      !other->isClosing() && !IO->isClosing()) {
    IO->WriteBuffer("\0", 1);
    IO->State = other->State = TRelayConnectionState::rcsWorking;
    IO->Brother = TRef<TRelayConnction>::Share(other);
    other->Brother = TRef<TRelayConnction>::Share(IO);
    IO->SetIsValidated(true);
    IO->SetTimeout(kBoundTimeOut);
    other->SetTimeout(kBoundTimeOut);
    paired = true;
  }
  Unlock();
  if (!paired) {
    IO->Close();
    return;
  }
  IO->ReadData();
  other->ReadData();
}

void TRelayServer::OnRelayBuffer(TRelayConnction* IO, int32_t Count) {
  TRef<TRelayConnction> brother;
  Lock();
  if (!IO->isClosing()) brother = IO->Brother;
  Unlock();
  if (!brother || Count <= 0) return;
  // This side reads again once the brother has sent the buffer (the tag below).
  if (brother->WriteSharedBuffer(IO->SharedBuffer(), Count, 0)) brother->WriteUserTag(kRelayTag);
}

void TRelayServer::OnRelayUserTag(TRelayConnction* IO) {
  TRef<TRelayConnction> from;
  Lock();
  from = IO->Brother;
  Unlock();
  if (from && !from->isClosing()) from->ReadData();
}

void TRelayServer::OnConnectionClose(TRelayConnction* IO) {
  TRef<TRelayConnction> brother;
  Lock();
  RemoveConnection(IO->Guid());
  brother = std::move(IO->Brother);
  Unlock();
  // The partner goes after what it still has to send.
  if (brother) brother->CloseGraceful();
}

// ---- UDP ----

bool TRelayServer::RefusedTarget(uint32_t Address, bool AllowLoopback) {
  uint8_t b[4];
  UdtAddressBytes(Address, b);
  if (b[0] == 0) return true;                   // 0.0.0.0/8
  if (b[0] == 127) return !AllowLoopback;       // 127.0.0.0/8: the relay's own services
  if (b[0] >= 224 && b[0] <= 239) return true;  // 224.0.0.0/4
  return b[0] == 255 && b[1] == 255 && b[2] == 255 && b[3] == 255;
}

void TRelayServer::SendUdp(uint32_t Address, uint16_t Port, const uint8_t* Data, size_t Len) {
  if (FUDPSocket < 0) return;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = Address;
  to.sin_port = htons(Port);
  ::sendto(FUDPSocket, Data, Len > 65536 ? 65536 : Len, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

TRelayServer::TUdpSend TRelayServer::HandleUdpDatagram(uint8_t* Data, size_t N, uint32_t FromAddress, uint16_t FromPort) {
  TUdpSend out;
  if (N == 0) return out;
  if (IsUdtProtocolDatagram(Data, N)) {
    if (Data[3] != udtTagForward) return out;  // tags 0 and 2 are no work of a relay
    TNetUDPHead head;
    ReadUDPHead(Data, N, head);
    if (RefusedTarget(head.DSAddress, FForwardLoopback.load())) {
      FDropped.fetch_add(1);
      return out;
    }
    if (UdtRewriteForward(Data, N, FromAddress, FromPort, out.Address, out.Port)) out.Len = N;
    return out;
  }
  if (N == kDiscoverySize && Data[0] == 1) {
    std::memcpy(Data + 38, &FromAddress, 4);
    Data[42] = static_cast<uint8_t>(FromPort & 0xFF);
    Data[43] = static_cast<uint8_t>(FromPort >> 8);
    out = {FromAddress, FromPort, N};
  }
  return out;
}

void TRelayServer::OnUdpDatagram(uint8_t* Data, size_t N, uint32_t FromAddress, uint16_t FromPort) {
  const TUdpSend s = HandleUdpDatagram(Data, N, FromAddress, FromPort);
  if (s.Len > 0) SendUdp(s.Address, s.Port, Data, s.Len);
}

void TRelayServer::LogDropped() {
  const uint64_t dropped = FDropped.load();
  const int64_t now = GetTickMs();
  if (dropped != FDroppedLogged && now - FDropLogTick >= kDropLogMs) {
    SysLog().LogByTime(fmt::format("[{}] {} datagrams to refused targets dropped", kContext, dropped - FDroppedLogged));
    FDroppedLogged = dropped;
    FDropLogTick = now;
  }
}

void TRelayServer::UdpReceiveLoop(std::stop_token Stop) {
  // Each datagram of a batch has a whole buffer of its own and is forwarded from it in place.
  std::vector<uint8_t> buf(kUdpBatch * kUdpBufferSize);
  std::vector<mmsghdr> in(kUdpBatch), out(kUdpBatch);
  std::vector<iovec> inv(kUdpBatch), outv(kUdpBatch);
  std::vector<sockaddr_in> from(kUdpBatch), to(kUdpBatch);
  for (size_t i = 0; i < kUdpBatch; ++i) {
    inv[i] = {buf.data() + i * kUdpBufferSize, kUdpBufferSize};
    in[i].msg_hdr.msg_iov = &inv[i];
    in[i].msg_hdr.msg_iovlen = 1;
    in[i].msg_hdr.msg_name = &from[i];
    out[i].msg_hdr.msg_iov = &outv[i];
    out[i].msg_hdr.msg_iovlen = 1;
    out[i].msg_hdr.msg_name = &to[i];
    out[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
  }
  int errors = 0;
  while (!Stop.stop_requested()) {
    for (auto& m : in) m.msg_hdr.msg_namelen = sizeof(sockaddr_in);
    // Waits (up to the socket's receive time-out) for the first, then takes what is there.
    const int n = ::recvmmsg(FUDPSocket, in.data(), kUdpBatch, MSG_WAITFORONE, nullptr);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        // An idle wait: the drop count is logged from here too.
      } else if (++errors >= 1024) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        errors = 0;
      }
    } else {
      errors = 0;
      unsigned sends = 0;
      for (int i = 0; i < n; ++i) {
        uint8_t* data = static_cast<uint8_t*>(inv[i].iov_base);
        TUdpSend s;
        try {
          s = HandleUdpDatagram(data, in[i].msg_len, from[i].sin_addr.s_addr, ntohs(from[i].sin_port));
        } catch (const std::exception& e) {
          SysLog().LogByTime(fmt::format("[{}] datagram failed: {}", kContext, e.what()));
        }
        if (s.Len == 0) continue;
        to[sends] = {};
        to[sends].sin_family = AF_INET;
        to[sends].sin_addr.s_addr = s.Address;
        to[sends].sin_port = htons(s.Port);
        outv[sends] = {data, s.Len};
        ++sends;
      }
      // A datagram the system refuses is skipped, as a single send would drop it.
      for (unsigned i = 0; i < sends;) {
        const int sent = ::sendmmsg(FUDPSocket, out.data() + i, sends - i, 0);
        if (sent > 0)
          i += static_cast<unsigned>(sent);
        else if (sent < 0 && errno == EINTR)
          continue;
        else
          ++i;
      }
    }
    LogDropped();
  }
}
