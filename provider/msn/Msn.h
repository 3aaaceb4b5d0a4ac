#pragma once
// TMsn: message records that clients upload (table msn) and monitored chat records (table
// MsgMonitor). One object per request.
#include <cstddef>
#include <string>

#include "GlobalIDService.h"
#include "base/SuperObjectEx.h"
#include "db/QryPool.h"
#include "sys/SharedMemory.h"

namespace tessaloy {

class TMsn {
 public:
  /// Rows per insert statement.
  static constexpr size_t kRowsPerStatement = 20;

  TMsn(TQryPool& QryPool, TGlobalIDService& Ids) : FQryPool(QryPool), FIds(Ids) {}

  /// Body: a JSON array of {"mail", "content", "dt", "msgtype", "recmail"}, stored with ids
  /// of type 9, kRowsPerStatement rows per statement, in one transaction. "成功"; the error
  /// text when a statement failed (nothing stored); "失败" for a body that is not a JSON
  /// array; empty for an empty body (nothing done).
  std::string PushMsnRecord(TSharedMemory& Body);
  /// The values of one msn row, appended to Params.
  static void BuildMsnValues(const TJson& Record, int32_t Id, TDbParams& Params);
  /// One MsgMonitor row from the chat record's members; "成功" or the error text.
  std::string StoreMessageRecord(const TJson& Record);

 private:
  TQryPool& FQryPool;
  TGlobalIDService& FIds;
};

}  // namespace tessaloy
