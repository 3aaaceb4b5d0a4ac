#pragma once
// TManagerBlock: the "manager" block as the process runs it: the administration data server,
// whose system messages go to the message service through a router device of their own
// (none when [router] port is 0).
#include <memory>

#include "msg/SysMsgHandOver.h"
#include "server/ManagerServerStart.h"

struct TServiceContext;

class TManagerBlock {
 public:
  explicit TManagerBlock(const TServiceContext& Context);
  /// Joins the router, then starts the administration data server; false (logged) when it
  /// cannot serve. Start-up thread.
  bool Start();
  /// The server goes first: no handler is left to hand a message on.
  ~TManagerBlock() = default;

 private:
  std::unique_ptr<TSysMsgHandOver> FHandOver;
  TManagerServerBlock FAdmin;
};
