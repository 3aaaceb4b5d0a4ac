/*
 * Wires the administration server to its connection pool and facade, then starts it: the
 * constructor builds the three parts from the service context, and Start checks keys and the
 * commit-check table before it reads the address settings and runs the server.
 */
#include "ManagerServerStart.h"

#include "base/KeyStore.h"
#include "config/ConfigKey.h"
#include "data/CommitCheck.h"
#include "db/DomainIdBlock.h"
#include "log/SysLog.h"
#include "sys/ServiceContext.h"

namespace {
namespace ManagerKeys {
constexpr TTextKey IP{"DataBaseMainServer", "ip", "."};
constexpr TIntKey Port{"DataBaseMainServer", "port", 9212, 0, 65535};
constexpr TIntKey HandlerThreads{"DataBaseMainServer", "HandlerThreads", 8, 1, 256};
}  // namespace ManagerKeys
}  // namespace

// Centre takes Pool and Server takes Centre, so the members have to stay declared in this order,
// which is the order they are built in.
TManagerServerBlock::TManagerServerBlock(const TServiceContext& Context)
    : Pool(TDbIniOptions::Server(Context.Folder + "db.ini")),
      Centre(Pool, Context.Folder, IdDomain(Context.Config)),
      Server(Centre),
      FConfig(Context.Config) {}

bool TManagerServerBlock::Start() {
  // Keys the commands need: a missing one ends the program now, not at the first login.
  KeyStore().Require(Keys::ConsoleLoginKeyText);
  KeyStore().Require(Keys::MailAccessCode);
  CommitCheck::EnsureTable(Centre.QryPool());
  const std::string ip = ManagerKeys::IP.Read(FConfig);
  const int port = ManagerKeys::Port.Read(FConfig);
  const int threads = ManagerKeys::HandlerThreads.Read(FConfig);
  if (Server.Run(ip, port, threads)) return true;
  SysLog().LogByTime("后台管理数据服务器启动失败, port:" + std::to_string(port));
  return false;
}
