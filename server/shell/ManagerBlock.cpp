/*
 * Connects the administration server's system messages to a router device before either is
 * started.
 */
#include "shell/ManagerBlock.h"

#include "service_base/ServiceAddresses.h"
#include "sys/ServiceContext.h"

TManagerBlock::TManagerBlock(const TServiceContext& Context) : FAdmin(Context) {
  const int32_t port = ServiceAddresses::RouterPort.Read(Context.Config);
  if (port == 0) return;
  FHandOver = std::make_unique<TSysMsgHandOver>("127.0.0.1", port, Context.Engine);
  // The plain pointer stays valid because FHandOver is declared before FAdmin and so destroyed
  // after it.
  FAdmin.Centre.SetSysMsgChannel([h = FHandOver.get()](const std::string& Message) { return h->Send(Message); });
}

bool TManagerBlock::Start() {
  if (FHandOver) FHandOver->Start();
  return FAdmin.Start();
}
