/*
 * Classifies database errors and reads typed values out of a result set. Values stay text until
 * Int or Float converts them, and the overloads that take a field name look up its index through
 * Column first. An unknown field, row or column throws std::out_of_range, while NULL, empty or
 * unparsable text gives the caller's default.
 */
#include "DbTypes.h"

#include <errmsg.h>
#include <strings.h>

#include <charconv>
#include <cstdlib>

EDbError::EDbError(unsigned code, std::string sqlState, std::string serverMessage)
    : std::runtime_error("database error " + std::to_string(code)),
      FCode(code),
      FSqlState(std::move(sqlState)),
      FServerMessage(std::move(serverMessage)) {}

bool EDbError::ConnectionLost() const {
  switch (FCode) {
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
    case CR_SERVER_LOST_EXTENDED:
    case 1053:  // server shutdown in progress
    case 1927:  // connection was killed
      return true;
    default:
      return false;
  }
}

namespace {
// Text returns a reference, so a NULL value needs a string that outlives the call.
const std::string kEmpty;
}

int TDbResult::FieldIndex(std::string_view name) const {
  for (size_t i = 0; i < FFieldNames.size(); ++i) {
    // Equal sizes are required first, because strncasecmp over name.size() characters alone would
    // also accept a longer field that merely begins with name.
    if (FFieldNames[i].size() == name.size() && strncasecmp(FFieldNames[i].data(), name.data(), name.size()) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

size_t TDbResult::Column(std::string_view field) const {
  int i = FieldIndex(field);
  if (i < 0) throw std::out_of_range("no field " + std::string(field));
  return static_cast<size_t>(i);
}

const std::string& TDbResult::Text(size_t row, size_t col) const {
  const auto& v = FRows.at(row).at(col);
  return v ? *v : kEmpty;
}

const std::string& TDbResult::Text(size_t row, std::string_view field) const { return Text(row, Column(field)); }

int64_t TDbResult::Int(size_t row, size_t col, int64_t def) const {
  const auto& v = FRows.at(row).at(col);
  if (!v || v->empty()) return def;
  int64_t out = 0;
  auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), out);
  // The number must fill the whole text: "12" gives 12, but "12.5" stops at the point and gives
  // def, as does a value too large for int64_t.
  if (ec != std::errc() || p != v->data() + v->size()) return def;
  return out;
}

int64_t TDbResult::Int(size_t row, std::string_view field, int64_t def) const { return Int(row, Column(field), def); }

double TDbResult::Float(size_t row, size_t col, double def) const {
  const auto& v = FRows.at(row).at(col);
  if (!v || v->empty()) return def;
  char* end = nullptr;
  double d = std::strtod(v->c_str(), &end);
  return (end && *end == 0) ? d : def;
}
