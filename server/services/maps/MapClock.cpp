/*
 * Supplies the maps' millisecond tick and the distance between two ticks.
 */
#include "maps/MapClock.h"

#include "base/Identifiers.h"

uint32_t MapTickNow() { return static_cast<uint32_t>(GetTickMs()); }

uint32_t MapTickAge(uint32_t Now, uint32_t Then) {
  // Unsigned subtraction survives the wrap: Now 5 and Then 0xFFFFFFFB give 10.
  const int64_t d = static_cast<int32_t>(Now - Then);
  return static_cast<uint32_t>(d < 0 ? -d : d);
}
