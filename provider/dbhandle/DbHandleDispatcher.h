#pragma once
// TDbHandleDispatcher: the request dictionary of dbhandle, from the upper-cased request type
// to its handler. Filled once at load, read-only afterwards.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dbhandle/DbHandleRequest.h"

namespace tessaloy {

using TDBHandleFunction = std::function<void(TDbHandleRequest& request)>;

struct TCallFunItem {
  TDBHandleFunction Fun;
};

class TDbHandleDispatcher {
 public:
  /// Adds a handler under the upper-cased name. Load time only.
  void RegisterDbHandleFunction(std::string_view name, TDBHandleFunction fun);
  /// Parses heads and runs the handler of its "requesttype" on the calling thread; bad heads
  /// or an unknown type end the call without a reply. Any thread.
  void Dispatch(const char* heads, const void* data, int32_t size, const char* context, TDbHandleCallback callback) const;
  /// The registered names, in registration order.
  const std::vector<std::string>& Names() const { return FNames; }
  bool Has(std::string_view requestType) const;

 private:
  std::unordered_map<std::string, TCallFunItem> FFunctions;
  std::vector<std::string> FNames;
};

}  // namespace tessaloy
