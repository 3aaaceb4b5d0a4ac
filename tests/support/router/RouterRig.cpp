/*
 * Runs a router on loopback with port 0 and reads the real port back once it is running.
 */
#include "RouterRig.h"

#include <stdexcept>

#include "router/IMDoMainRouter.h"

TRouterRig::TRouterRig(const std::string& Name, TSvrCompletionPortEngine* Engine)
    : FRouter(std::make_unique<TIMDomainRouter>(Engine)) {
  FRouter->SetBindIP("127.0.0.1");
  FRouter->SetBindPort(0);
  if (!FRouter->Run(Name)) throw std::runtime_error("router " + Name + " did not start");
  FPort = FRouter->BindPort();
}

// Defined here because unique_ptr needs the complete router type to delete it.
TRouterRig::~TRouterRig() = default;
