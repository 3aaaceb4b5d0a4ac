/*
 * Builds the engine's settings by reading each key through its NetKeys descriptor. WatchInterval
 * has no key, so it keeps the 1000 ms from its member initializer whatever the configuration
 * holds.
 */
#include "net/NetSettings.h"

#include "config/PubConfiger.h"

TNetSettings TNetSettings::FromConfig(TPubConfiger& Config) {
  TNetSettings s;
  s.ConnectTimeOut = NetKeys::ConnectTimeOut.Read(Config);
  s.MaxSendQueueBytes = NetKeys::MaxSendQueueBytes.Read(Config);
  s.AcceptReserve = NetKeys::AcceptReserve.Read(Config);
  s.MaxUncheckedPerAddress = NetKeys::MaxUncheckedPerAddress.Read(Config);
  s.ClientCheckDeadline = NetKeys::ClientCheckDeadline.Read(Config);
  s.ClientPacketDeadline = NetKeys::ClientPacketDeadline.Read(Config);
  return s;
}

TNetSettings TNetSettings::FromConfig() { return FromConfig(PubConfiger()); }
