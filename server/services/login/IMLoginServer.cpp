/*
 * Answers login checks that arrive as router packets. DoRouterPacket looks the command up in a
 * static table, OnUserValidate turns the heads into one JSON text and posts it to the validation
 * pool, and the pool's callback builds the reply and sends it to the asking device. Nothing is
 * kept between requests: what the reply needs travels in the callback.
 */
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
// Called while FPool is being initialised, so a context without a binding makes the constructor
// throw before the service can join the router.
const TTessaloyBinding& RequireBinding(const TServiceContext& Context) {
  if (!Context.Binding) throw std::runtime_error("the login service needs the provider library");
  return *Context.Binding;
}
}  // namespace

TImLoignServer::TImLoignServer(const std::string& RouterHost, int32_t RouterPort, TSvrCompletionPortEngine* AEventEngine,
                               const TTessaloyBinding& Binding)
    : TIMDeviceBase(RouterHost, RouterPort, kDeviceName, "登录验证服务", AEventEngine, NewJsonArray()), FPool(Binding) {
  // Joined only in the body, when FPool already exists, because a request may arrive as soon as
  // the link is up.
  StartRouterDevice();
}

TImLoignServer::TImLoignServer(const TServiceContext& Context)
    : TIMDeviceBase("127.0.0.1", ServiceAddresses::RouterPort.Read(Context.Config), kDeviceName, "登录验证服务", Context.Engine,
                    NewJsonArray()),
      FPool(RequireBinding(Context)) {}

// Leaving the router comes first, so no new request is posted while FPool is destroyed. FPool goes
// before the base class, whose SendPacket the callbacks use.
TImLoignServer::~TImLoignServer() { StopRouterDevice(); }

bool TImLoignServer::Start() {
  StartRouterDevice();
  return true;
}

const TImLoignServer::TPacketCommands& TImLoignServer::Commands() {
  static const TPacketCommands table({{"UserValidate", &TImLoignServer::OnUserValidate}});
  return table;
}

void TImLoignServer::DoRouterPacket(TIMPacket* packet) { Commands().Dispatch(*this, packet->Cmd(), nullptr, packet); }

namespace {
// The login text of ValidateUserEx: the heads as strings, written as JsonToAscii writes the
// object {"username", "companyid", "extinfo", "password", "challengecode"[, "pw"]}.
std::string LoginText(const TJson& h) {
  std::string out;
  out.reserve(256);
  // The still empty text tells the first member, which opens the object, from later ones, which
  // follow a comma: {"username":"a","companyid":"b" and so on.
  auto member = [&](const char* key, std::string_view head) {
    out += out.empty() ? "{\"" : ",\"";
    out += key;
    out += "\":";
    AppendJsonAsciiString(out, JsonText(h, head));
  };
  member("username", "username");
  member("companyid", "companyid");
  member("extinfo", "ExInfo");
  member("password", "password");
  member("challengecode", "ChallengeCode");
  // Written only when the request has the head, so a missing pw leaves the key out instead of
  // giving it an empty value.
  if (h.contains("pw")) member("pw", "pw");
  out += '}';
  return out;
}
}  // namespace

void TImLoignServer::OnUserValidate(TSvrNetIoHandler*, TIMPacket* Packet) {
  static const TJson kEmpty = NewJsonObject();
  // A packet without heads is still validated, against an empty object, so its sender gets an
  // answer too. The static object keeps the reference valid.
  const TJson& h = Packet->HeadsObject() ? *Packet->HeadsObject() : kEmpty;
  TJson session;
  if (const auto it = h.find(kHeadRequestSession); it != h.end()) session = *it;
  // The callback owns copies of the session and the sender, because it does not hold Packet. It is
  // mutable so that the session can be moved into the reply.
  FPool.Post(LoginText(h),
             [this, session = std::move(session), from = Packet->From()](const std::optional<std::string>& answer) mutable {
               auto rsp = TRef<TIMPacket>::Adopt(new TIMPacket(false));
               rsp->SetCmd("UserValidateResult");
               TJson& r = rsp->Heads();
               // The session is echoed only if the request carried one, letting the sender match
               // the answer to its request.
               if (!session.is_null()) r[kHeadRequestSession] = std::move(session);
               AddUserValidateAnswerHeads(answer, r);
               if (!SendPacket(from, rsp.get()))
                 SysLog().LogByTime(fmt::format("[登录验证服务] UserValidateResult to {} not sent", SafeLogText(from)));
             });
}
