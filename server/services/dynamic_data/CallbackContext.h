#pragma once
// TCallbackContext: what a "DbDllHandle" request leaves with the provider library so that
// its answer, handed back through the callback, finds the service and the asker: the
// service by a process-local handle ("ds", resolved through the registry of live services),
// the client connection's GUID ("io") or the router sender ("from"), and the request's heads.
#include <cstdint>
#include <string>

#include "base/SuperObjectEx.h"

class TIMDynamicDataServer;

struct TCallbackContext {
  /// Nil when "ds" names no live service.
  TIMDynamicDataServer* DataServer = nullptr;
  int64_t Handle = 0;
  std::string IO;
  std::string From;
  TJson head;

  /// {"ds", "io", "from", "head"}, compact, non-ASCII escaped.
  std::string ToString() const;
  /// The context of Text; DataServer resolved through the registry.
  static TCallbackContext ParseString(const char* Text);
};

/// The registry of live dynamic data services: a handle for each, 0 never used. Any thread.
namespace DataServerRegistry {
int64_t Add(TIMDynamicDataServer* Server);
void Remove(int64_t Handle);
/// Nil for 0 or an unknown handle.
TIMDynamicDataServer* Find(int64_t Handle);
}  // namespace DataServerRegistry
