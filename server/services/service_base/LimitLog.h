#pragma once
// TLimitLog: a request refused for a client bound (service_base/ClientLimits.h) is logged once
// per connection; a request through the router, which has no connection here, once per
// sender (up to kSenders remembered; past that they are forgotten and logged again).
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_set>

class TSvrNetIoHandler;

class TLimitLog {
 public:
  static constexpr size_t kSenders = 4096;
  /// Logs Text unless a refusal was logged for IO already (IO not nil) or for Sender. Any thread.
  void Log(TSvrNetIoHandler* IO, const std::string& Sender, const std::string& Text);

 private:
  std::mutex FLock;
  std::unordered_set<std::string> FSenders;
};
