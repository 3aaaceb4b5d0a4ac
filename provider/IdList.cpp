/*
 * Turns client text and JSON into id lists and runs IN queries over them. DecimalId decides what
 * counts as an id, and both list readers pass their items through it and AddOnce. OpenForIds binds
 * the numbers as parameters.
 */
#include "IdList.h"

#include <algorithm>
#include <unordered_set>

#include "base/TextUtils.h"

namespace tessaloy {

std::optional<int64_t> DecimalId(std::string_view Text) {
  const std::string t = TrimString(Text);
  // The length test keeps stoll from overflowing: ten digits are at most 9999999999, which fits
  // int64_t. The range test below then refuses 2147483648 and above.
  if (!IsDecimalText(t) || t.size() > 10) return std::nullopt;
  const int64_t v = std::stoll(t);
  if (v > 0x7FFFFFFF) return std::nullopt;
  return v;
}

std::optional<int64_t> DecimalIdOfJson(const TJson& Value) {
  if (!Value.is_string() && !Value.is_number_integer() && !Value.is_number_unsigned()) return std::nullopt;
  return DecimalId(JsonToText(Value));
}

namespace {
void AddOnce(std::vector<int64_t>& ids, std::unordered_set<int64_t>& seen, std::optional<int64_t> id) {
  if (id && seen.insert(*id).second) ids.push_back(*id);
}
}  // namespace

std::vector<int64_t> DecimalIdsOfJson(const TJson& Array) {
  std::vector<int64_t> ids;
  if (!Array.is_array()) return ids;
  std::unordered_set<int64_t> seen;
  for (const TJson& item : Array) AddOnce(ids, seen, DecimalIdOfJson(item));
  return ids;
}

std::vector<int64_t> DecimalIdsOfCommaText(std::string_view Text) {
  std::vector<int64_t> ids;
  std::unordered_set<int64_t> seen;
  size_t start = 0;
  while (start <= Text.size()) {
    size_t end = Text.find(',', start);
    if (end == std::string_view::npos) end = Text.size();
    AddOnce(ids, seen, DecimalId(Text.substr(start, end - start)));
    // For "5,7" the first piece ends at 1, the second at 3; start becomes 4 and the loop ends.
    start = end + 1;
  }
  return ids;
}

std::string Placeholders(size_t n) {
  std::string s;
  s.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) s += i ? ",?" : "?";
  return s;
}

TDbResult OpenForIds(TDbQuery& Query, std::string_view Head, std::vector<int64_t> Ids, std::string_view Tail,
                     const TDbParams& Before) {
  // Sorting makes the chunks ascending ranges, so rows ordered by id stay ordered when joined.
  // 2500 ids run as 1000, 1000 and 500; an empty list runs no statement.
  std::sort(Ids.begin(), Ids.end());
  TDbResult all;
  bool first = true;
  for (size_t from = 0; from < Ids.size(); from += kInListChunk) {
    const size_t n = std::min(kInListChunk, Ids.size() - from);
    TDbParams params = Before;
    for (size_t i = 0; i < n; ++i) params.emplace_back(Ids[from + i]);
    const std::string sql = std::string(Head) + "(" + Placeholders(n) + ")" + std::string(Tail);
    TDbResult part = Query.Open(sql, params);
    if (first) {
      all = std::move(part);
      first = false;
      continue;
    }
    for (size_t r = 0; r < part.RowCount(); ++r) all.AddRow(part.Row(r));
  }
  return all;
}

}  // namespace tessaloy
