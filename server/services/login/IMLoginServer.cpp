#include "login/IMLoginServer.h"

#include <fmt/format.h>

#include <stdexcept>

#include "log/SafeLogText.h"
#include "log/SysLog.h"
#include "packet/IMHeads.h"
#include "packet/IMPacket.h"
#include "service_base/ServiceAddresses.h"
#include "sys/ServiceContext.h"
#include "tessaloy/UserValidateAnswer.h"

namespace {
const TTessaloyBinding& RequireBinding(const TServiceContext& Context) {
  if (!Context.Binding) throw std::runtime_error("the login service needs the provider library");
  return *Context.Binding;
}
}  // namespace

TImLoignServer::TImLoignServer(const std::string& RouterHost, int32_t RouterPort, TSvrCompletionPortEngine* AEventEngine,
                               const TTessaloyBinding& Binding)
    : TIMDeviceBase(RouterHost, RouterPort, kDeviceName, "登录验证服务", AEventEngine, NewJsonArray()), FPool(Binding) {
  FPacketDisptachor.RegisterProcess("UserValidate", [this](TSvrNetIoHandler* s, TIMPacket* p) { OnUserValidate(s, p); });
  StartRouterDevice();
}

TImLoignServer::TImLoignServer(const TServiceContext& Context)
    : TIMDeviceBase("127.0.0.1", ServiceAddresses::RouterPort.Read(Context.Config), kDeviceName, "登录验证服务", Context.Engine,
                    NewJsonArray()),
      FPool(RequireBinding(Context)) {
  FPacketDisptachor.RegisterProcess("UserValidate", [this](TSvrNetIoHandler* s, TIMPacket* p) { OnUserValidate(s, p); });
}

TImLoignServer::~TImLoignServer() { StopRouterDevice(); }

bool TImLoignServer::Start() {
  StartRouterDevice();
  return true;
}

void TImLoignServer::DoRouterPacket(TIMPacket* packet) { FPacketDisptachor.PacketDispatch(nullptr, packet); }

void TImLoignServer::OnUserValidate(TSvrNetIoHandler*, TIMPacket* Packet) {
  static const TJson kEmpty = NewJsonObject();
  const TJson& h = Packet->HeadsObject() ? *Packet->HeadsObject() : kEmpty;
  TJson login = NewJsonObject();
  login["username"] = JsonText(h, "username");
  login["companyid"] = JsonText(h, "companyid");
  login["extinfo"] = JsonText(h, "ExInfo");
  login["password"] = JsonText(h, "password");
  login["challengecode"] = JsonText(h, "ChallengeCode");
  if (h.contains("pw")) login["pw"] = JsonText(h, "pw");

  TJson session;
  if (h.contains(kHeadRequestSession)) session = h[kHeadRequestSession];
  const std::string from = Packet->From();
  FPool.Post(JsonToAscii(login), [this, session, from](const std::optional<std::string>& answer) {
    auto rsp = TRef<TIMPacket>::Adopt(new TIMPacket(false));
    rsp->SetCmd("UserValidateResult");
    TJson& r = rsp->Heads();
    if (!session.is_null()) r[kHeadRequestSession] = session;
    const TJson result = UserValidateAnswerHeads(answer);
    for (const auto& [k, v] : result.items()) r[k] = v;
    if (!SendPacket(from, rsp.get()))
      SysLog().LogByTime(fmt::format("[登录验证服务] UserValidateResult to {} not sent", SafeLogText(from)));
  });
}
