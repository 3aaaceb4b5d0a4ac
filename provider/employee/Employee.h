#pragma once
// TEmployee: per-user data of the library (for now the user total only).
#include <cstdint>

#include "db/QryPool.h"

class TEmployee {
 public:
  explicit TEmployee(TQryPool& qryPool) : FQryPool(qryPool) {}
  /// Number of distinct users with a membership. Throws on a database error.
  int32_t GetUserTotal();

 private:
  TQryPool& FQryPool;
};
