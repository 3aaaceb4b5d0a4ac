#pragma once
// TServerProcess: the process objects of `server`, built in start-up order
// (configuration, log, network runtime, provider binding, database pools) and torn
// down in reverse. One lives in main; the blocks reach it through Current().
#include <memory>

class TNetRuntime;

class TServerProcess {
 public:
  TServerProcess();
  ~TServerProcess();
  TServerProcess(const TServerProcess&) = delete;
  TServerProcess& operator=(const TServerProcess&) = delete;

  /// The live process objects, or nil.
  static TServerProcess* Current();
  TNetRuntime& Net() { return *FNet; }

 private:
  std::unique_ptr<TNetRuntime> FNet;
};
