/*
 * Fills a new main server's addresses from the configuration, with fixed loopback hosts for router
 * and presence server, and starts it.
 */
#include "im/MainServerStart.h"

#include <fmt/format.h>

#include "config/PubConfiger.h"
#include "im/IMDoMainServer.h"
#include "log/SysLog.h"

std::unique_ptr<TIMDoMainServer> StartMainServer(TPubConfiger& Config) {
  auto s = std::make_unique<TIMDoMainServer>();
  s->BindIP = Config.GetString("imserver", "ip", ".");
  s->BindPort = Config.GetInteger("imserver", "port", 9901);
  s->DoMainRouterHost = "127.0.0.1";
  s->DoMainRouterPort = Config.GetInteger("router", "port", 9000);
  s->PresenceServerHost = "127.0.0.1";
  s->PresenceServerPort = Config.GetInteger("PresenceServer", "port", 9101);
  // The addresses must be set before this call, which uses them. On failure the return destroys
  // the server, so the caller never holds one that is not running.
  if (!s->Run("MainServer")) {
    SysLog().LogByTime(fmt::format("主服务器运行失败: cannot listen on {}:{}", s->BindIP, s->BindPort));
    return nullptr;
  }
  return s;
}
