#pragma once
// The console benches' figure lines: "name: value unit", flushed at once so a bench that stops
// later still shows what it measured.
#include <QtGlobal>
#include <cstdio>

inline void Line(const char* Name, qint64 Value, const char* Unit = "ms") {
  std::printf("%s: %lld %s\n", Name, static_cast<long long>(Value), Unit);
  std::fflush(stdout);
}
