/*
 * Starts the selected servers, holds them, and on stop releases them from last to first.
 */
#include "shell/TorvServer.h"

#include <sstream>

#include "log/SysLog.h"

namespace {
// The default float-to-text form: 2500 ms is "2.5".
std::string Seconds(int64_t ms) {
  std::ostringstream s;
  s << static_cast<double>(ms) / 1000.0;
  return s.str();
}
}  // namespace

bool TorvServer::ServiceStart() {
  TStartResult r = StartServers(FSelector, ServerBlocks(FContext));
  // Taken over before the failure check, so servers started ahead of the failing one are held for
  // ServiceStop.
  FServers = std::move(r.Servers);
  if (r.Failed) return false;
  SysLog().LogByTime("Run orvStarServer Time:" + Seconds(r.ElapsedMs));
  return true;
}

void TorvServer::ServiceStop() {
  while (!FServers.empty()) FServers.pop_back();
}
