/*
 * Gathers rows in one flat parameter list and sends them as a single INSERT with one placeholder
 * group per row. Add sends a full batch itself, but the caller must finish with Flush, as
 * destruction sends nothing.
 */
#include "BatchInsert.h"

#include <stdexcept>

#include "CommandDb.h"

namespace {
std::string RowPlaceholders(size_t columns) {
  std::string s = "(";
  for (size_t i = 0; i < columns; ++i) s += i ? ", ?" : "?";
  return s + ")";
}
}  // namespace

TBatchInsert::TBatchInsert(TCommandDb& Db, std::string Head, size_t Columns, size_t RowsPerStatement)
    : FDb(Db),
      FHead(std::move(Head)),
      FRow(RowPlaceholders(Columns)),
      FColumns(Columns),
      FRowsPerStatement(RowsPerStatement ? RowsPerStatement : 1) {}

void TBatchInsert::Add(TDbParams Row) {
  if (Row.size() != FColumns) throw std::logic_error("TBatchInsert: wrong number of values");
  for (auto& v : Row) FParams.push_back(std::move(v));
  if (++FRows == FRowsPerStatement) Flush();
}

void TBatchInsert::Flush() {
  if (FRows == 0) return;
  std::string sql = FHead;
  sql.reserve(FHead.size() + FRows * (FRow.size() + 2));
  for (size_t i = 0; i < FRows; ++i) {
    if (i) sql += ", ";
    sql += FRow;
  }
  // Emptied before the statement runs, so a later Flush does not resend rows whose insert threw.
  TDbParams params;
  params.swap(FParams);
  FRows = 0;
  FDb.Exec(sql, params);
  ++FStatements;
}
