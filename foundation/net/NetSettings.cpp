#include "net/NetSettings.h"

#include <algorithm>

#include "config/PubConfiger.h"

namespace {

struct TSettingDef {
  const char* Section;
  const char* Key;
  int Default;
  int Min;
  int Max;
  int64_t TNetSettings::*Wide;
  int32_t TNetSettings::*Narrow;
};

constexpr TSettingDef kSettings[] = {
    {"Network", "ConnectTimeOut", 5000, 100, 600000, nullptr, &TNetSettings::ConnectTimeOut},
    {"Network", "MaxSendQueueBytes", 16 << 20, 0, 0x7FFFFFFF, &TNetSettings::MaxSendQueueBytes, nullptr},
};

}  // namespace

TNetSettings TNetSettings::FromConfig() {
  TNetSettings s;
  for (const auto& d : kSettings) {
    int v = std::clamp(PubConfiger().GetInteger(d.Section, d.Key, d.Default), d.Min, d.Max);
    if (d.Wide)
      s.*d.Wide = v;
    else
      s.*d.Narrow = v;
  }
  return s;
}
