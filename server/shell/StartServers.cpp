/*
 * Starts the selected blocks one after another on the calling thread, pausing after each, and
 * collects the running servers. A block with an empty Start is skipped, while one that throws or
 * returns null ends the run.
 */
#include "shell/StartServers.h"

#include <exception>
#include <thread>

#include "base/Identifiers.h"
#include "log/SysLog.h"

TStartResult StartServers(const std::string& Selector, const std::vector<TServerBlock>& Blocks, int PauseMs) {
  TStartResult result;
  const int64_t start = GetTickMs();
  const auto pause = [&] { std::this_thread::sleep_for(std::chrono::milliseconds(PauseMs)); };
  for (const auto& block : Blocks) {
    if (!Selector.empty() && Selector != block.Keyword) continue;
    if (!block.Start) {
      SysLog().LogByTime("StartServers: the " + block.Keyword + " server is not part of this build");
      continue;
    }
    TRunningServer server;
    try {
      server = block.Start();
    } catch (const std::exception& e) {
      SysLog().LogByTime("StartServers: the " + block.Keyword + " server failed to start: " + e.what());
    }
    // Reached after an exception as well as a null result, so an exception logs two lines. Servers
    // started earlier stay in the result for the caller.
    if (!server) {
      SysLog().LogByTime("StartServers: the " + block.Keyword + " server did not start");
      result.Failed = true;
      result.FailedKeyword = block.Keyword;
      break;
    }
    result.Servers.push_back(std::move(server));
    if (block.LogBeforePause && !block.SuccessLog.empty()) SysLog().LogByTime(block.SuccessLog);
    pause();
    if (!block.LogBeforePause && !block.SuccessLog.empty()) SysLog().LogByTime(block.SuccessLog);
  }
  // Catches a Selector that matches no keyword, or only skipped blocks; FailedKeyword stays empty
  // then.
  if (!result.Failed && result.Servers.empty()) {
    // Pretending to serve with nothing running would hide a wrong build or argument.
    SysLog().LogByTime("StartServers: none of the selected servers is part of this build");
    result.Failed = true;
  }
  if (!result.Failed) SysLog().LogByTime("全部服务成功运行完毕！");
  // Includes the pauses: three servers at 100 ms add about 300 ms.
  result.ElapsedMs = GetTickMs() - start;
  return result;
}
