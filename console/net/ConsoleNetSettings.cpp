#include "console/net/ConsoleNetSettings.h"

#include <algorithm>

#include "config/PubConfiger.h"

namespace {

struct TSettingDef {
  const char* Section;
  const char* Key;
  int Default;
  int Min;
  int Max;
  int32_t TConsoleNetSettings::*Narrow;
  int64_t TConsoleNetSettings::*Wide;
};

constexpr TSettingDef kSettings[] = {
    {"ConsoleNet", "WorkerCount", 0, 0, 256, &TConsoleNetSettings::WorkerCount, nullptr},
    {"ConsoleNet", "ConnectTimeOut", 8000, 100, 600000, &TConsoleNetSettings::ConnectTimeOut, nullptr},
    {"ConsoleNet", "RequestTimeOut", 30000, 100, 3600000, &TConsoleNetSettings::RequestTimeOut, nullptr},
    {"ConsoleNet", "BoxSweepInterval", 1000, 10, 60000, &TConsoleNetSettings::BoxSweepInterval, nullptr},
    {"ConsoleNet", "WatchInterval", 1000, 10, 60000, &TConsoleNetSettings::WatchInterval, nullptr},
    {"ConsoleNet", "IdleTimeOut", 180000, 100, 86400000, &TConsoleNetSettings::IdleTimeOut, nullptr},
    {"ConsoleNet", "PoolSweepInterval", 2000, 10, 600000, &TConsoleNetSettings::PoolSweepInterval, nullptr},
    {"ConsoleNet", "PoolIdleTime", 10000, 0, 3600000, &TConsoleNetSettings::PoolIdleTime, nullptr},
    {"ConsoleNet", "MaxContentLength", 256 << 20, 1024, 0x7FFFFFFF, nullptr, &TConsoleNetSettings::MaxContentLength},
};

}  // namespace

TConsoleNetSettings TConsoleNetSettings::FromConfig() {
  TConsoleNetSettings s;
  for (const auto& d : kSettings) {
    int v = std::clamp(PubConfiger().GetInteger(d.Section, d.Key, d.Default), d.Min, d.Max);
    if (d.Narrow)
      s.*d.Narrow = v;
    else
      s.*d.Wide = v;
  }
  return s;
}
