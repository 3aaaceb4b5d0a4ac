#pragma once
// Comma lists of ids from the heads (their IN lists: db/InList.h).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/DbTypes.h"
#include "db/InList.h"

/// The decimal ids of a comma list, trimmed, empty items skipped, each kept once.
/// Throws EAdminError for an item that is not a decimal number of at most 2^31-1.
std::vector<int64_t> ParseIdList(std::string_view text);
/// The same for department ids, which the tables keep as text.
std::vector<std::string> ParseDeptIdList(std::string_view text);
/// A single decimal id; throws EAdminError otherwise.
int64_t ParseId(std::string_view text);
/// A decimal id, or def when the text is empty (after trimming).
int64_t ParseIdOr(std::string_view text, int64_t def);
/// Decimal ids joined by commas.
std::string JoinIds(const std::vector<int64_t>& ids);
