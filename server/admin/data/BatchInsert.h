#pragma once
// TBatchInsert: rows gathered into multi-row inserts on a command's connection.
#include <cstddef>
#include <string>

#include "db/DbTypes.h"

class TCommandDb;

class TBatchInsert {
 public:
  /// Head: "INSERT INTO t (a, b) VALUES " (or an INSERT IGNORE); Columns values per row.
  TBatchInsert(TCommandDb& Db, std::string Head, size_t Columns, size_t RowsPerStatement = 500);
  /// Adds one row (Columns values); a full statement runs at once. Throws EDbError.
  void Add(TDbParams Row);
  /// Runs the rows not yet sent. Throws EDbError.
  void Flush();
  size_t Statements() const { return FStatements; }

 private:
  TCommandDb& FDb;
  const std::string FHead;
  const std::string FRow;  // "(?, ?, ...)"
  const size_t FColumns, FRowsPerStatement;
  TDbParams FParams;
  size_t FRows = 0, FStatements = 0;
};
