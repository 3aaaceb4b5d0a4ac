#pragma once
// The "manager" block of the service start-up: the administration data server with its
// pools and facade.
#include <memory>
#include <string>

#include "DataManagerServer.h"
#include "centre/DbProvideCeneterServer.h"
#include "db/ConnectionPool.h"

class TManagerServerBlock {
 public:
  /// Pools from db.ini beside the program; data and outside libraries in the program's folder.
  TManagerServerBlock();
  TConnectionPool Pool;
  TDbProvideCeneterServer Centre;
  TDataManagerServer Server;
};

/// Creates the administration data server and runs it on config.ini [DataBaseMainServer]
/// ip (default ".") and port (default 9212) with [DataBaseMainServer] HandlerThreads
/// (default 8) handler threads; sleeps 100 ms and logs the start line. nullptr (logged)
/// when the port cannot be bound. The process's configuration, log, key store and network
/// runtime must exist; the caller keeps the block until the process ends. Start-up thread.
std::unique_ptr<TManagerServerBlock> StartManagerServer();
