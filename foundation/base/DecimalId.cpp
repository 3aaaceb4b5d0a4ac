/*
 * Parses decimal id text digit by digit and checks the range at the end.
 */
#include "base/DecimalId.h"

std::optional<int64_t> ParseDecimalId(std::string_view Text) {
  // Ten digits keep v below 10^10, so int64_t cannot overflow before the range check.
  if (Text.empty() || Text.size() > 10) return std::nullopt;
  int64_t v = 0;
  for (char c : Text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v > kMaxDecimalId) return std::nullopt;
  return v;
}

bool IsDecimalId(std::string_view Text) { return ParseDecimalId(Text).has_value(); }
