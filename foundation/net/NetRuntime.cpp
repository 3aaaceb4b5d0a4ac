#include "net/NetRuntime.h"

#include <atomic>

#include "log/SysLog.h"

namespace {
// Not an owner: the runtime object built in main (or a test) owns everything.
std::atomic<TNetRuntime*> GRuntime{nullptr};
const TNetSettings kDefaultSettings{};

TNetRuntime& Live() {
  TNetRuntime* r = GRuntime.load();
  if (!r) RaiseError("TNetRuntime is not running");
  return *r;
}
}  // namespace

TNetRuntime::TNetRuntime() : TNetRuntime(TNetSettings::FromConfig()) {}

TNetRuntime::TNetRuntime(const TNetSettings& Settings, uint32_t MaxPooledChunks)
    : FSettings(Settings),
      FPool(std::make_unique<TChunkPool>(MaxPooledChunks)),
      FWatchor(std::make_unique<TSvrNetIoWatchor>(Settings.WatchInterval)) {
  TNetRuntime* expected = nullptr;
  if (!GRuntime.compare_exchange_strong(expected, this)) {
    FWatchor.reset();
    RaiseError("TNetRuntime already running");
  }
  SetProcessChunkPool(FPool.get());
}

TNetRuntime::~TNetRuntime() {
  FWatchor.reset();  // releases the connections it still holds; their chunks go back to the pool
  SetProcessChunkPool(nullptr);
  FPool.reset();
  TNetRuntime* self = this;
  GRuntime.compare_exchange_strong(self, nullptr);
}

TNetRuntime* TNetRuntime::Current() { return GRuntime.load(); }

TSvrNetIoWatchor& SvrNetIoWatchor() { return Live().Watchor(); }
const TNetSettings& NetSettings() {
  TNetRuntime* r = GRuntime.load();
  return r ? r->Settings() : kDefaultSettings;
}
