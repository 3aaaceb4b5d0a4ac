#pragma once
// The "manager" block of the service start-up: the administration data server with its
// pools and facade.
#include <memory>
#include <string>

#include "DataManagerServer.h"
#include "centre/DbProvideCeneterServer.h"
#include "db/ConnectionPool.h"

struct TServiceContext;
class TPubConfiger;

class TManagerServerBlock {
 public:
  /// Pools from db.ini in the context's folder; data and outside libraries there too.
  explicit TManagerServerBlock(const TServiceContext& Context);
  /// Needs the console login key and the mail access code of keys.ini (throws without
  /// them), then runs the server on config.ini [DataBaseMainServer] ip (default ".") and port (default
  /// 9212) with [DataBaseMainServer] HandlerThreads (1 to 256, default 8) handler threads;
  /// false (logged) when the port cannot be bound. Start-up thread.
  bool Start();

  TConnectionPool Pool;
  TDbProvideCeneterServer Centre;
  TDataManagerServer Server;

 private:
  TPubConfiger& FConfig;
};
