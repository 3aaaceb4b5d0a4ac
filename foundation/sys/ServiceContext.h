#pragma once
// TServiceContext: what every server of the process starts from. The start-up object
// (server/shell/ServerProcess) builds one and each block of server/shell/ServerBlocks.cpp
// hands it to its server, so no server reaches for a process global.
//
// A server is a class of this shape:
//
//   class TFooServer {
//    public:
//     /// Reads its settings through its own key table from Context.Config, keeps what it
//     /// needs of the context (engine, binding, folder); starts nothing.
//     explicit TFooServer(const TServiceContext& Context);
//     /// Listens, joins the router, starts its threads; false (logged) when it cannot serve.
//     bool Start();
//     /// Stops everything it started; the context's objects outlive it.
//     ~TFooServer();
//   };
//
// and one line in the table of server/shell/ServerBlocks.cpp starts it under its keyword:
//
//   {"foo", "…运行成功！", false, &StartService<TFooServer>},
//
// Its keys are declared once, in a table of its folder (config/ConfigKey.h), and read
// through that table everywhere; the addresses of the servers are in
// service_base/ServiceAddresses.h, the one table both a server and its peers read.
//
// What it builds on: every callback it hands out (connections, acceptor, connector, links)
// goes through its TOwnerGate (sys/OwnerGate.h, net/SocketGate.h), shut first thing in its
// destructor; the queues its maps change on are TTaskQueue (sys/TaskQueue.h) with one enum
// of message ids beside the task type; blocking work runs on a TWorkerPool
// (sys/WorkerPool.h); what it keeps per connection is a struct derived from TIoSession
// (net/IoSession.h), reached through TUserLock; map reads hand back TRef; its files are
// written with WriteWholeFile (base/FileUtils.h).
#include <memory>
#include <string>

class TPubConfiger;
class TNetRuntime;
class TSvrCompletionPortEngine;
class TTessaloyBinding;

struct TServiceContext {
  /// config.ini. Read on the start-up thread (the server's constructor and Start).
  TPubConfiger& Config;
  /// The process's network runtime (chunk pool, watcher, engine settings); lives while any
  /// connection does.
  TNetRuntime& Net;
  /// libTessaloy.so, loaded; nil where the process runs without it (a server that needs it
  /// refuses to start).
  const TTessaloyBinding* Binding = nullptr;
  /// The engine the server's connections run on; nil: the server runs an engine of its own
  /// (what the process does, one engine per server).
  TSvrCompletionPortEngine* Engine = nullptr;
  /// Where the server keeps its files (DoMainServer.ID, data files), with a trailing '/'.
  std::string Folder;
};

/// Creates TService from Context and starts it: the running server (releasing it stops the
/// server), or nil when it did not start. An exception of the constructor or Start passes.
template <class TService>
std::shared_ptr<void> StartService(const TServiceContext& Context) {
  auto service = std::make_shared<TService>(Context);
  if (!service->Start()) return nullptr;
  return service;
}
