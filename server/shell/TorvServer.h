#pragma once
// TorvServer: the service object. Runs in the foreground; SIGTERM or SIGINT stops it.
#include <string>
#include <vector>

#include "shell/StartServers.h"

struct TServiceContext;

class TorvServer {
 public:
  static constexpr const char* ServiceName = "orvServer";

  /// Context outlives the service object.
  TorvServer(std::string Selector, const TServiceContext& Context) : FSelector(std::move(Selector)), FContext(Context) {}
  /// Starts the selected servers; false when one of them failed. Logs "Run orvStarServer Time:".
  bool ServiceStart();
  /// Stops the servers in reverse start order.
  void ServiceStop();
  ~TorvServer() { ServiceStop(); }

 private:
  std::string FSelector;
  const TServiceContext& FContext;
  std::vector<TRunningServer> FServers;
};
