#include "login/IMLoginServer.h"

#include <fmt/format.h>

#include "config/PubConfiger.h"
#include "log/SysLog.h"
#include "packet/IMHeads.h"
#include "packet/IMPacket.h"
#include "tessaloy/UserValidateAnswer.h"

TImLoignServer::TImLoignServer(const std::string& RouterHost, int32_t RouterPort, TSvrCompletionPortEngine* AEventEngine,
                               const TTessaloyBinding& Binding)
    : TIMDeviceBase(RouterHost, RouterPort, kDeviceName, "登录验证服务", AEventEngine, NewJsonArray()), FPool(Binding) {
  FPacketDisptachor.RegisterProcess("UserValidate", [this](TSvrNetIoHandler* s, TIMPacket* p) { OnUserValidate(s, p); });
  StartRouterDevice();
}

TImLoignServer::~TImLoignServer() { StopRouterDevice(); }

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
    TIMPacket* rsp = new TIMPacket(false);
    rsp->SetCmd("UserValidateResult");
    TJson& r = rsp->Heads();
    if (!session.is_null()) r[kHeadRequestSession] = session;
    const TJson result = UserValidateAnswerHeads(answer);
    for (const auto& [k, v] : result.items()) r[k] = v;
    if (!SendPacket(from, rsp)) SysLog().LogByTime(fmt::format("[登录验证服务] UserValidateResult to {} not sent", from));
    rsp->Release();
  });
}

std::unique_ptr<TImLoignServer> StartLoginServer(TPubConfiger& Config, const TTessaloyBinding& Binding) {
  const int32_t routerPort = Config.GetInteger("router", "port", 9000);
  return std::make_unique<TImLoignServer>("127.0.0.1", routerPort, nullptr, Binding);
}
