#pragma once
// TRouterRig: a router started in this process on a free loopback port, for test devices,
// agents and services to join.
#include <memory>
#include <string>

class TIMDomainRouter;
class TSvrCompletionPortEngine;

class TRouterRig {
 public:
  /// Starts a router named Name on 127.0.0.1 and a free port, on its own engine unless one is
  /// given; raises when it does not start.
  explicit TRouterRig(const std::string& Name = "TestRouter", TSvrCompletionPortEngine* Engine = nullptr);
  ~TRouterRig();
  TRouterRig(const TRouterRig&) = delete;
  TRouterRig& operator=(const TRouterRig&) = delete;

  int Port() const { return FPort; }
  TIMDomainRouter& Router() { return *FRouter; }

 private:
  std::unique_ptr<TIMDomainRouter> FRouter;
  int FPort = 0;
};
