/*
 * Packs a view right into one integer and unpacks it by masks: level 5 with Hide becomes 5 + 512 =
 * 517 and comes back unchanged.
 */
#include "console/ui/core/ViewRight.h"

namespace corlane {

namespace {
constexpr int32_t kDisableBit = 1 << 8;
constexpr int32_t kHideBit = 1 << 9;
}  // namespace

int32_t ViewRightToInt(const TViewRight& Right) {
  return int32_t{Right.Level} | (Right.Disable ? kDisableBit : 0) | (Right.Hide ? kHideBit : 0);
}

TViewRight IntToViewRight(int32_t Value) {
  TViewRight r;
  r.Level = static_cast<uint8_t>(Value & 0xFF);
  r.Disable = (Value & kDisableBit) != 0;
  r.Hide = (Value & kHideBit) != 0;
  return r;
}

}  // namespace corlane
