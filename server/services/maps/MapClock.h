#pragma once
// The millisecond tick the maps stamp removed entries with; tests inject their own.
#include <cstdint>
#include <functional>

/// Low 32 bits of a millisecond tick.
using TMapTickSource = std::function<uint32_t()>;

/// Low 32 bits of GetTickMs.
uint32_t MapTickNow();
/// |signed 32-bit difference| of two ticks, so a wrapped tick still ages correctly.
uint32_t MapTickAge(uint32_t Now, uint32_t Then);
