#pragma once
// StartServers: starts the servers the first argument selects, in block order.
#include <cstdint>
#include <string>
#include <vector>

#include "shell/ServerBlocks.h"

struct TStartResult {
  std::vector<TRunningServer> Servers;  // in start order
  bool Failed = false;                  // a selected server did not start
  std::string FailedKeyword;
  int64_t ElapsedMs = 0;
};

/// Runs every block whose keyword equals Selector, or all when Selector is empty.
/// Stops at the first server that fails to start (logged).
TStartResult StartServers(const std::string& Selector, const std::vector<TServerBlock>& Blocks, int PauseMs = 100);
