#pragma once
// Names a client may not address: the system router groups, the login service and the
// main server itself. Client "MSG", "GRP" and publish lists lose them.
#include <string>
#include <string_view>

#include "base/SuperObjectEx.h"

class TIMReceiverFilter {
 public:
  /// ServerId and ServerName: the names this server goes by (its id, and the id with its domain).
  explicit TIMReceiverFilter(std::string ServerId, std::string ServerName);
  /// True for a name a client may not reach.
  bool IsInternal(std::string_view Name) const;
  /// Removes internal names from a JSON array of names (other values are kept); returns
  /// how many were removed. A value that is not an array is left alone.
  int Filter(TJson& Names) const;

 private:
  std::string FServerId, FServerName;
};
