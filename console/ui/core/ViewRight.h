#pragma once
// TViewRight: a right in a view (the default right of a view, or a user's own), and its packing
// into the one 32-bit word that travels and is stored: Level in bits 0-7, Disable in bit 8,
// Hide in bit 9, every other bit 0.
#include <cstdint>

namespace corlane {

struct TViewRight {
  uint8_t Level = 0;     // 0-255; a lower level is visible to a higher one
  bool Hide = false;     // invisible to everyone else in the view
  bool Disable = false;  // not usable in the view

  friend bool operator==(const TViewRight&, const TViewRight&) = default;
};

int32_t ViewRightToInt(const TViewRight& Right);
/// Reads only bits 0-9 of Value.
TViewRight IntToViewRight(int32_t Value);

}  // namespace corlane
