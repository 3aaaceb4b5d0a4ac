#pragma once
// The servers of the process, in start order, each under its command-line keyword.
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct TServiceContext;

/// A started server; releasing it stops the server.
using TRunningServer = std::shared_ptr<void>;

struct TServerBlock {
  std::string Keyword;     // "router", "login", ... (exact, case-sensitive)
  std::string SuccessLog;  // logged after the server started; empty: none
  bool LogBeforePause = false;
  /// Creates and runs the server; nullptr or an exception means it did not start.
  /// Empty when this build does not contain the server.
  std::function<TRunningServer()> Start;
};

/// The blocks ("file" twice: the file and the picture file services) in the order the process starts them, each starting its
/// server from Context (which outlives the servers).
std::vector<TServerBlock> ServerBlocks(const TServiceContext& Context);
/// The keywords accepted as first argument.
std::vector<std::string> ServerKeywords();
