#include "IdList.h"

#include <algorithm>
#include <charconv>

#include "AdminEnv.h"
#include "base/TextUtils.h"

namespace {
bool ToId(std::string_view s, int64_t& out) {
  if (!IsDecimalText(s) || s.size() > 10) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && out <= INT32_MAX;
}

template <class F>
void ForEachItem(std::string_view text, F f) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string item = TrimString(text.substr(start, comma - start));
    if (!item.empty()) f(item);
    start = comma + 1;
  }
}
}  // namespace

std::vector<int64_t> ParseIdList(std::string_view text) {
  std::vector<int64_t> ids;
  ForEachItem(text, [&](const std::string& item) {
    int64_t v = 0;
    if (!ToId(item, v)) throw EAdminError(kBadIdText);
    if (std::find(ids.begin(), ids.end(), v) == ids.end()) ids.push_back(v);
  });
  return ids;
}

std::vector<std::string> ParseDeptIdList(std::string_view text) {
  std::vector<std::string> ids;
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
  return t.empty() ? def : ParseId(t);
}

std::string Placeholders(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += i ? ",?" : "?";
  return s;
}

void AppendParams(TDbParams& params, const std::vector<int64_t>& ids) {
  for (int64_t v : ids) params.emplace_back(v);
}

void AppendParams(TDbParams& params, const std::vector<std::string>& ids) {
  for (const auto& v : ids) params.emplace_back(v);
}

std::string JoinIds(const std::vector<int64_t>& ids) {
  std::string s;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) s += ',';
    s += std::to_string(ids[i]);
  }
  return s;
}
