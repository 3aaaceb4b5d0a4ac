#pragma once
// TorvServer: the service object. Runs in the foreground; SIGTERM or SIGINT stops it.
#include <string>
#include <vector>

#include "shell/StartServers.h"

class TorvServer {
 public:
  static constexpr const char* ServiceName = "orvServer";

  explicit TorvServer(std::string Selector) : FSelector(std::move(Selector)) {}
  /// Starts the selected servers; false when one of them failed. Logs "Run orvStarServer Time:".
  bool ServiceStart();
  /// Stops the servers in reverse start order.
  void ServiceStop();
  ~TorvServer() { ServiceStop(); }

 private:
  std::string FSelector;
  std::vector<TRunningServer> FServers;
};
