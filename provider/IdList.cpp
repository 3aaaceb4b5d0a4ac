#include "IdList.h"

#include <algorithm>
#include <unordered_set>

#include "base/DecimalId.h"
#include "base/TextUtils.h"
#include "db/Common.h"

namespace tessaloy {

std::optional<int64_t> DecimalId(std::string_view Text) { return ParseDecimalId(TrimString(Text)); }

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
  for (const std::string& item : Tcommon::StringToStrings(",", Text)) AddOnce(ids, seen, DecimalId(item));
  return ids;
}

TDbResult OpenForIds(TDbQuery& Query, std::string_view Head, std::vector<int64_t> Ids, std::string_view Tail,
                     const TDbParams& Before) {
  std::sort(Ids.begin(), Ids.end());
  return OpenInLists(Query, Head, Ids, Tail, Before);
}

}  // namespace tessaloy
