/*
 * Turns id texts from requests into numbers that can go into SQL lists. The parsers share ToId, so
 * one rule decides what an id is, and text that breaks it ends in EAdminError.
 */
#include "IdList.h"

#include <algorithm>

#include "AdminEnv.h"
#include "base/DecimalId.h"
#include "base/TextUtils.h"
#include "db/Common.h"

namespace {
// Leaves out untouched on failure.
bool ToId(std::string_view s, int64_t& out) {
  const auto id = ParseDecimalId(s);
  if (id) out = *id;
  return id.has_value();
}

template <class F>
void ForEachItem(std::string_view text, F f) {
  for (const std::string& part : Tcommon::StringToStrings(",", text)) {
    std::string item = TrimString(part);
    if (!item.empty()) f(item);
  }
}
}  // namespace

std::vector<int64_t> ParseIdList(std::string_view text) {
  std::vector<int64_t> ids;
  ForEachItem(text, [&](const std::string& item) {
    int64_t v = 0;
    if (!ToId(item, v)) throw EAdminError(kBadIdText);
    // The order of first appearance is kept: "7, 3,,7" gives 7 and 3.
    if (std::find(ids.begin(), ids.end(), v) == ids.end()) ids.push_back(v);
  });
  return ids;
}

std::vector<std::string> ParseDeptIdList(std::string_view text) {
  std::vector<std::string> ids;
  // Going through the number gives each department one spelling, so repeats are found and text
  // comparison works.
  for (int64_t v : ParseIdList(text)) ids.push_back(std::to_string(v));
  return ids;
}

int64_t ParseId(std::string_view text) {
  int64_t v = 0;
  if (!ToId(TrimString(text), v)) throw EAdminError(kBadIdText);
  return v;
}

int64_t ParseIdOr(std::string_view text, int64_t def) {
  std::string t = TrimString(text);
  // Only an empty text yields def; a malformed one still throws.
  return t.empty() ? def : ParseId(t);
}

std::string JoinIds(const std::vector<int64_t>& ids) {
  std::string s;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) s += ',';
    s += std::to_string(ids[i]);
  }
  return s;
}
