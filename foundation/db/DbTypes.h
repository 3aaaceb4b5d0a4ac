#pragma once
// Values, errors and result sets of the database layer.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

/// A DATETIME value (microsecond 0..999999).
struct TDbDateTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, microsecond = 0;
};

/// One statement parameter: NULL, integer, double, text (also binary) or date-time.
using TDbParam = std::variant<std::monostate, int64_t, double, std::string, TDbDateTime>;
using TDbParams = std::vector<TDbParam>;

/// A failed database call. what() is "database error <code>" and never carries the
/// server's message (which may quote values); ServerMessage() has it for answers that
/// must show it, never for a log line.
class EDbError : public std::runtime_error {
 public:
  EDbError(unsigned code, std::string sqlState, std::string serverMessage);
  unsigned Code() const { return FCode; }
  const std::string& SqlState() const { return FSqlState; }
  const std::string& ServerMessage() const { return FServerMessage; }
  /// True for the client errors that mean the connection is gone (2006, 2013, 2055 ...).
  bool ConnectionLost() const;

 private:
  unsigned FCode;
  std::string FSqlState;
  std::string FServerMessage;
};

/// A fully fetched result set; every value as text (NULL kept apart), as the server sent it.
class TDbResult {
 public:
  TDbResult() = default;
  explicit TDbResult(std::vector<std::string> fieldNames) : FFieldNames(std::move(fieldNames)) {}

  const std::vector<std::string>& FieldNames() const { return FFieldNames; }
  size_t FieldCount() const { return FFieldNames.size(); }
  size_t RowCount() const { return FRows.size(); }
  bool Empty() const { return FRows.empty(); }
  /// Index of a field (case-insensitive), -1 when absent.
  int FieldIndex(std::string_view name) const;

  bool IsNull(size_t row, size_t col) const { return !FRows.at(row).at(col).has_value(); }
  /// Text of a value; NULL gives empty text.
  const std::string& Text(size_t row, size_t col) const;
  const std::string& Text(size_t row, std::string_view field) const;
  /// Decimal value; NULL or text that is not a whole number gives def.
  int64_t Int(size_t row, size_t col, int64_t def = 0) const;
  int64_t Int(size_t row, std::string_view field, int64_t def = 0) const;
  double Float(size_t row, size_t col, double def = 0) const;

  void AddRow(std::vector<std::optional<std::string>> row) { FRows.push_back(std::move(row)); }
  const std::vector<std::optional<std::string>>& Row(size_t row) const { return FRows.at(row); }

 private:
  size_t Column(std::string_view field) const;
  std::vector<std::string> FFieldNames;
  std::vector<std::vector<std::optional<std::string>>> FRows;
};
