/*
 * Copies each configured key into a settings struct, from a given configuration or the process's
 * own.
 */
#include "console/net/ConsoleNetSettings.h"

#include "config/PubConfiger.h"

namespace corlane {

TConsoleNetSettings TConsoleNetSettings::FromConfig(TPubConfiger& Config) {
  namespace K = ConsoleNetKeys;
  // UdtLoopback and PoolClock have no key, so they keep their defaults here and are set only by
  // the caller.
  TConsoleNetSettings s;
  s.WorkerCount = K::WorkerCount.Read(Config);
  s.ConnectTimeOut = K::ConnectTimeOut.Read(Config);
  s.RequestTimeOut = K::RequestTimeOut.Read(Config);
  s.BoxSweepInterval = K::BoxSweepInterval.Read(Config);
  s.WatchInterval = K::WatchInterval.Read(Config);
  s.IdleTimeOut = K::IdleTimeOut.Read(Config);
  s.PoolSweepInterval = K::PoolSweepInterval.Read(Config);
  s.PoolIdleTime = K::PoolIdleTime.Read(Config);
  s.MaxContentLength = K::MaxContentLength.Read(Config);
  return s;
}

TConsoleNetSettings TConsoleNetSettings::FromConfig() { return FromConfig(PubConfiger()); }

}  // namespace corlane
