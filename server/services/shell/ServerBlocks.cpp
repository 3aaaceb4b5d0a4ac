/*
 * Describes the server's blocks in one table of keyword, success line, flag and optional start
 * function, and derives the keyword list from that table so the two stay in step.
 */
#include "ServerBlocks.h"

#include "server/ManagerServerStart.h"

std::vector<TServerBlock> ServerBlocks() {
  return {
      {"router", "主路由服务器运行成功！", false, {}},
      {"login", "登录验证服务器主路由成功！", true, {}},
      {"presence", "状态服务器运行成功！", false, {}},
      {"im", "主服务器运行成功！", false, {}},
      {"msg", "", false, {}},
      {"data", "数据服务器运行成功！", false, {}},
      {"group", "群服务器运行成功！", false, {}},
      {"relay", "中转服务器运行成功！", false, {}},
      {"file", "文件服务器运行成功！", false, {}},
      {"update", "更新服务器运行成功！", false, {}},
      {"subscribe", "订阅服务器运行成功！", false, {}},
      // The manager block logs its own line after its pause.
      {"manager", "", false, []() -> TRunningServer { return StartManagerServer(); }},
  };
}

std::vector<std::string> ServerKeywords() {
  std::vector<std::string> k;
  // The table is built anew by each call; the loop keeps this temporary alive until it ends, and
  // the keywords are copied out.
  for (const auto& b : ServerBlocks()) k.push_back(b.Keyword);
  return k;
}
