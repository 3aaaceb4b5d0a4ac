#include "net/NetSettings.h"

#include "config/PubConfiger.h"

TNetSettings TNetSettings::FromConfig(TPubConfiger& Config) {
  TNetSettings s;
  s.ConnectTimeOut = NetKeys::ConnectTimeOut.Read(Config);
  s.MaxSendQueueBytes = NetKeys::MaxSendQueueBytes.Read(Config);
  return s;
}

TNetSettings TNetSettings::FromConfig() { return FromConfig(PubConfiger()); }
