/*
 * Reads ids from request JSON, as numbers or text, and reports a wrong shape by returning false.
 */
#include "JsonArgs.h"

#include <charconv>
#include <string>

bool ReadIdValue(const TJson& Value, int64_t& Id) {
  if (Value.is_number_integer()) {
    Id = Value.get<int64_t>();
    return Id >= INT32_MIN && Id <= INT32_MAX;
  }
  if (!Value.is_string()) return false;
  const std::string& s = Value.get_ref<const std::string&>();
  // Eleven characters hold the longest 32-bit value, "-2147483648".
  if (s.empty() || s.size() > 11) return false;
  // from_chars takes a minus but no plus, so a leading plus is stepped over.
  auto r = std::from_chars(s.data() + (s[0] == '+' ? 1 : 0), s.data() + s.size(), Id);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && Id >= INT32_MIN && Id <= INT32_MAX;
}

bool ReadIdArray(const TJson& Obj, const char* ArrayName, const char* Key, std::vector<int64_t>& Ids) {
  Ids.clear();
  auto it = Obj.find(ArrayName);
  if (it == Obj.end() || it->is_null()) return true;
  if (!it->is_array()) return false;
  Ids.reserve(it->size());
  for (const TJson& e : *it) {
    if (!e.is_object()) return false;
    auto v = e.find(Key);
    int64_t id = 0;
    // On false, Ids may already hold the ids before the bad element.
    if (v == e.end() || !ReadIdValue(*v, id)) return false;
    Ids.push_back(id);
  }
  return true;
}
