#include "ManagerServerStart.h"

#include "base/FileUtils.h"
#include "base/KeyStore.h"
#include "config/PubConfiger.h"
#include "log/SysLog.h"

TManagerServerBlock::TManagerServerBlock() : Pool(TDbIniOptions::Server()), Centre(Pool, ProgramFolder()), Server(Centre) {}

std::unique_ptr<TManagerServerBlock> StartManagerServer() {
  // Keys the commands need: a missing one ends the program now, not at the first login.
  KeyStore().Require(Keys::ConsoleLoginKeyText);
  KeyStore().Require(Keys::MailAccessCode);
  const std::string ip = PubConfiger().GetString("DataBaseMainServer", "ip", ".");
  const int port = PubConfiger().GetInteger("DataBaseMainServer", "port", 9212);
  int threads = PubConfiger().GetInteger("DataBaseMainServer", "HandlerThreads", 8);
  if (threads < 1 || threads > 256) threads = 8;
  auto block = std::make_unique<TManagerServerBlock>();
  if (!block->Server.Run(ip, port, threads)) {
    SysLog().LogByTime("后台管理数据服务器启动失败, port:" + std::to_string(port));
    return nullptr;
  }
  return block;
}
