#pragma once
// TServerProcess: the process objects of `server`, built in start-up order
// (configuration, log, network runtime, provider binding) and torn down in reverse. One
// lives in main; the servers reach its objects through the context it gives.
#include <memory>

#include "sys/ServiceContext.h"

class TNetRuntime;
class TTessaloyBinding;

class TServerProcess {
 public:
  /// Raises when libTessaloy.so cannot be loaded beside the program.
  TServerProcess();
  ~TServerProcess();
  TServerProcess(const TServerProcess&) = delete;
  TServerProcess& operator=(const TServerProcess&) = delete;

  /// What every server starts from: config.ini beside the program, the network runtime,
  /// the binding, an engine of each server's own, the program's folder.
  const TServiceContext& Context() const { return *FContext; }

 private:
  std::unique_ptr<TNetRuntime> FNet;
  std::unique_ptr<TTessaloyBinding> FBinding;
  std::unique_ptr<TServiceContext> FContext;
};
