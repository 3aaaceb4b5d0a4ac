#pragma once
// A connection object over a socket an acceptor handed over: made on the engine, or the
// socket closed and the failure logged.
#include <fmt/format.h>
#include <unistd.h>

#include <exception>
#include <string>
#include <string_view>

#include "log/SysLog.h"
#include "net/SvrNetAcceptor.h"

class TSvrCompletionPortEngine;

/// new TIO(Engine, S, Context), or nil when S is no socket or the constructor throws (then S
/// is closed and "[Owner] accept failed: ..." logged). The caller owns the reference.
template <class TIO>
TIO* NewAcceptedConnection(TSvrCompletionPortEngine& Engine, int S, const std::string& Context, std::string_view Owner) {
  if (S < 0) return nullptr;
  try {
    return new TIO(Engine, S, Context);
  } catch (const std::exception& e) {
    SysLog().LogByTime(fmt::format("[{}] accept failed: {}", Owner, e.what()));
    CloseAccepted(S);
    return nullptr;
  }
}
