/*
 * Keeps the table of servers and turns it into blocks that a caller can start. Each row's start
 * function is wrapped in a closure, so building the list starts nothing. Row order is start order,
 * and the keyword list is read from the same table, so a new row reaches both.
 */
#include "shell/ServerBlocks.h"

#include "dynamic_data/IMDynamicDataServer.h"
#include "file/IMFileServer.h"
#include "file/IMFileServerA.h"
#include "group/IMGroupChatServer.h"
#include "im/IMDoMainServer.h"
#include "login/IMLoginServer.h"
#include "msg/ImMessageServer.h"
#include "presence/IMPresenceServer.h"
#include "relay/IMRelayServer.h"
#include "router/IMDoMainRouter.h"
#include "shell/ManagerBlock.h"
#include "subscribe/IMSubsicribeServer.h"
#include "sys/ServiceContext.h"
#include "update/ImUpdateServer.h"

namespace {
using TStartFn = TRunningServer (*)(const TServiceContext&);

struct TBlockEntry {
  const char* Keyword;
  const char* SuccessLog;
  // True has StartServers log SuccessLog before its pause, false after it.
  bool LogBeforePause;
  TStartFn Start;  // nil: not part of this build
};

// A new server is a class of the shape of sys/ServiceContext.h and one line here.
constexpr TBlockEntry kBlocks[] = {
    {"router", "主路由服务器运行成功！", false, &StartService<TIMDomainRouter>},
    {"login", "登录验证服务器主路由成功！", true, &StartService<TImLoignServer>},
    {"presence", "状态服务器运行成功！", false, &StartService<TIMPresenceServer>},
    {"im", "主服务器运行成功！", false, &StartService<TIMDoMainServer>},
    {"msg", "", false, &StartService<TImMessageServer>},
    {"data", "数据服务器运行成功！", false, &StartService<TIMDynamicDataServer>},
    {"group", "群服务器运行成功！", false, &StartService<TIMGroupChatServer>},
    {"relay", "中转服务器运行成功！", false, &StartService<TRelayServer>},
    {"file", "文件服务器运行成功！", false, &StartService<TIMFileServer>},
    {"file", "文件服务器A运行成功！", false, &StartService<TIMFileServerA>},
    {"update", "更新服务器运行成功！", false, &StartService<TIMUpdateServer>},
    {"subscribe", "订阅服务器运行成功！", false, &StartService<TImSubscribeServer>},
    {"manager", "后台管理数据服务器运行成功！", false, &StartService<TManagerBlock>},
};
}  // namespace

std::vector<TServerBlock> ServerBlocks(const TServiceContext& Context) {
  std::vector<TServerBlock> blocks;
  for (const auto& b : kBlocks) {
    TServerBlock block{b.Keyword, b.SuccessLog, b.LogBeforePause, {}};
    // The closure copies the row's function pointer but refers to Context, which must therefore
    // outlive the block. A null pointer leaves Start empty, which StartServers reports and skips.
    if (b.Start) block.Start = [start = b.Start, &Context] { return start(Context); };
    blocks.push_back(std::move(block));
  }
  return blocks;
}

// Drops a repeat only next to its twin, so rows that share a keyword must stay together: the two
// "file" rows give one entry, but with another row between them they would give two.
std::vector<std::string> ServerKeywords() {
  std::vector<std::string> k;
  for (const auto& b : kBlocks)
    if (k.empty() || k.back() != b.Keyword) k.push_back(b.Keyword);
  return k;
}
