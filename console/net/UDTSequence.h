#pragma once
// The UDT wire clock and sequence arithmetic: 32-bit milliseconds from steady time (injectable),
// differences and comparisons modulo 2^32.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace corlane {

/// The wire's millisecond clock.
using TUDTClock = std::function<uint32_t()>;

inline uint32_t SteadyUDTClock() {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

/// Milliseconds from Since to Now, modulo 2^32.
inline uint32_t UDTElapsed(uint32_t Now, uint32_t Since) { return Now - Since; }

/// 0 when equal; else the shorter way round the circle, positive when a lies after b.
inline int32_t UDTSequenceDistance(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }

/// "{remote handle}{own handle}{remote address as signed}{remote port}".
inline std::string UDTConnectionKey(uint32_t RemoteHandle, uint32_t Handle, uint32_t RemoteIP, uint16_t RemotePort) {
  return "{" + std::to_string(static_cast<int32_t>(RemoteHandle)) + "}{" + std::to_string(static_cast<int32_t>(Handle)) + "}{" +
         std::to_string(static_cast<int32_t>(RemoteIP)) + "}{" + std::to_string(RemotePort) + "}";
}

/// The next connection handle of the process (starts at the clock). Any thread.
uint32_t NextUDTHandle();

}  // namespace corlane
