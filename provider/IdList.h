#pragma once
// Ids that come from clients: only decimal ids reach a statement or a path, and an IN list
// gets one placeholder per id.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/SuperObjectEx.h"
#include "db/DbQuery.h"

namespace tessaloy {

/// The id of a decimal text (spaces around it allowed) of at most 2^31-1; nullopt otherwise.
std::optional<int64_t> DecimalId(std::string_view Text);
/// The same for a JSON value read as text (a number or a decimal text).
std::optional<int64_t> DecimalIdOfJson(const TJson& Value);
/// The decimal ids among the items of a JSON array, in first-seen order, each once; items
/// that are not decimal ids are skipped. A value that is not an array gives none.
std::vector<int64_t> DecimalIdsOfJson(const TJson& Array);
/// The same for a comma-separated text.
std::vector<int64_t> DecimalIdsOfCommaText(std::string_view Text);
/// "?,?,?" for n > 0 items.
std::string Placeholders(size_t n);

/// Ids per IN list, so no statement carries too many placeholders.
constexpr size_t kInListChunk = 1000;
/// Runs Head + "(?,...)" + Tail for the ids in ascending order, at most kInListChunk per
/// statement, with Before bound ahead of the ids; the rows of every statement in order.
/// Throws EDbError.
TDbResult OpenForIds(TDbQuery& Query, std::string_view Head, std::vector<int64_t> Ids, std::string_view Tail,
                     const TDbParams& Before = {});

}  // namespace tessaloy
