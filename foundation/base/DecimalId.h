#pragma once
// The one rule of a decimal id (a user, department, company, view or member id as text): 1 to
// 10 ASCII digits with a value of at most 2^31-1. No sign, no spaces.
#include <cstdint>
#include <optional>
#include <string_view>

inline constexpr int64_t kMaxDecimalId = 2147483647;

/// The value of Text when it is a decimal id; nullopt otherwise.
std::optional<int64_t> ParseDecimalId(std::string_view Text);
bool IsDecimalId(std::string_view Text);
