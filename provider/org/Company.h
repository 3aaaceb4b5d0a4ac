#pragma once
// TCompany: the company list of the request handlers.
#include "base/SuperObjectEx.h"
#include "db/QryPool.h"

namespace tessaloy {

class TCompany {
 public:
  explicit TCompany(TQryPool& QryPool) : FQryPool(QryPool) {}
  /// [{"id": companyid, "caption"}] of all companies, by id. Throws EDbError.
  TJson SearchCompanysInfo();

 private:
  TQryPool& FQryPool;
};

}  // namespace tessaloy
