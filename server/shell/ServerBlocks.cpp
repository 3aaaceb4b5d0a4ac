#include "shell/ServerBlocks.h"

#include "config/PubConfiger.h"
#include "im/IMDoMainServer.h"
#include "im/MainServerStart.h"
#include "login/IMLoginServer.h"
#include "router/IMDoMainRouter.h"
#include "server/ManagerServerStart.h"
#include "tessaloy/TessaloyBinding.h"

namespace {
constexpr const char* kLoopback = "127.0.0.1";

TRunningServer StartRouter() {
  auto router = std::make_shared<TIMDomainRouter>();
  router->SetBindIP(PubConfiger().GetString("router", "ip", kLoopback));
  router->SetBindPort(PubConfiger().GetInteger("router", "port", 9000));
  if (!router->Run("MainRoter")) return nullptr;
  return router;
}
}  // namespace

std::vector<TServerBlock> ServerBlocks() {
  return {
      {"router", "主路由服务器运行成功！", false, &StartRouter},
      {"login", "登录验证服务器主路由成功！", true,
       []() -> TRunningServer { return StartLoginServer(PubConfiger(), TessaloyBinding()); }},
      {"presence", "状态服务器运行成功！", false, {}},
      {"im", "主服务器运行成功！", false, []() -> TRunningServer { return StartMainServer(PubConfiger()); }},
      {"msg", "", false, {}},
      {"data", "数据服务器运行成功！", false, {}},
      {"group", "群服务器运行成功！", false, {}},
      {"relay", "中转服务器运行成功！", false, {}},
      {"file", "文件服务器运行成功！", false, {}},
      {"update", "更新服务器运行成功！", false, {}},
      {"subscribe", "订阅服务器运行成功！", false, {}},
      {"manager", "后台管理数据服务器运行成功！", false, []() -> TRunningServer { return StartManagerServer(); }},
  };
}

std::vector<std::string> ServerKeywords() {
  std::vector<std::string> k;
  for (const auto& b : ServerBlocks()) k.push_back(b.Keyword);
  return k;
}
