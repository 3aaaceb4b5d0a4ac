/*
 * Writes message records from JSON into two tables and answers with a status text instead of
 * throwing on a database error. Uploaded arrays go through PushMsnRecord, which takes an id for
 * each record, gathers the values of several rows and sends them as multi-row inserts inside one
 * transaction. Monitored chat records go one at a time through StoreMessageRecord.
 */
#include "msn/Msn.h"

#include <cmath>
#include <exception>
#include <stdexcept>

#include "base/TimeUtilsEx.h"
#include "db/DbConnection.h"
#include "log/SysLog.h"

namespace tessaloy {

namespace {
constexpr const char* kInsertMsn =
    " insert into msn(id,messagemail,  messagecontent,messagedatetime,messagetype,RecMail)values  ";
constexpr const char* kMsnTuple = "(?,?,?,?,?,?)";
constexpr const char* kInsertMonitor =
    "INSERT INTO MsgMonitor (msgid, msgname, msgcontent, msgfontinfo, msgtype, senduserid, sendusername, revuserid, "
    "revusername, msgtime, createtime, companyid) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr int kIdType = 9;

// Two rows give "(?,?,?,?,?,?),(?,?,?,?,?,?)" after the fixed head, so the parameter list must
// hold exactly six values per row.
std::string InsertSql(size_t rows) {
  std::string sql = kInsertMsn;
  for (size_t i = 0; i < rows; ++i) sql += i ? std::string(",") + kMsnTuple : kMsnTuple;
  return sql;
}

// A date-time number as "yyyy-mm-dd hh:nn:ss"; one the table cannot hold is day 0.
std::string DateTimeText(const TJson& v) {
  double t = 0;
  if (v.is_number()) {
    t = v.get<double>();
  } else if (v.is_string()) {
    // stod takes a leading number, so "45000.5" gives 45000.5, while "abc" throws and becomes day
    // 0.
    try {
      t = std::stod(v.get<std::string>());
    } catch (const std::exception&) {
      t = 0;
    }
  }
  // 1000-01-01 .. 9999-12-31, the range of a DATETIME column.
  if (!std::isfinite(t) || t < -328716.0 || t >= 2958466.0) t = 0;
  return FormatDateTime("yyyy-mm-dd hh:nn:ss", t);
}
}  // namespace

// The order must match the column list of kInsertMsn. Values are appended, so successive calls
// build the parameters of one multi-row statement. "dt" goes in as the text received, without the
// range check that MsgTime gets.
void TMsn::BuildMsnValues(const TJson& Record, int32_t Id, TDbParams& Params) {
  Params.emplace_back(int64_t{Id});
  Params.emplace_back(JsonText(Record, "mail"));
  Params.emplace_back(JsonText(Record, "content"));
  Params.emplace_back(JsonText(Record, "dt"));
  Params.emplace_back(int64_t{JsonInt(Record, "msgtype", 0)});
  Params.emplace_back(JsonText(Record, "recmail"));
}

std::string TMsn::PushMsnRecord(TSharedMemory& Body) {
  if (Body.Size() == 0) return {};
  const TJson records = ParseJson(Body.View());
  if (!records.is_array()) {
    SysLog().LogByTime("TMsn.PushMsnRecord: the body is not a JSON array");
    return "失败";
  }
  std::string sql;
  try {
    TDbQuery q = FQryPool.Pop();
    TDbConnection& c = q.Connection();
    c.StartTransaction();
    TDbParams pending;
    size_t rows = 0;
    // Sends the gathered rows and empties the batch for the next ones. sql lives outside the try
    // block so that the error log can show the last statement built.
    auto flush = [&] {
      sql = InsertSql(rows);
      c.Execute(sql, pending);
      pending.clear();
      rows = 0;
    };
    for (const TJson& record : records) {
      const int32_t id = FIds.GetGlobalID(kIdType);
      // Leaves the loop before Commit, so batches already sent in this transaction are not kept
      // either.
      if (id < 0) throw std::runtime_error("no id of type 9");
      BuildMsnValues(record, id, pending);
      if (++rows == kRowsPerStatement) flush();
    }
    // 45 records go out as 20, 20 and these last 5. After exactly 40, or for an empty array,
    // nothing is left, and an insert without a row would not be valid SQL.
    if (rows) flush();
    c.Commit();
  } catch (const std::exception& e) {
    SysLog().LogByTime(std::string("TMsn.PushMsnRecord Error:") + e.what() + ",SQL:" + sql);
    return e.what();
  }
  return "成功";
}

std::string TMsn::StoreMessageRecord(const TJson& Record) {
  // Twelve values in the column order of kInsertMonitor. A record without MsgTime passes a null
  // value to DateTimeText and gets day 0; createtime is this host's clock.
  const TDbParams params = {JsonText(Record, "MsgId"),
                            JsonText(Record, "MsgName"),
                            JsonText(Record, "MsgContent"),
                            JsonText(Record, "MsgFontInfo"),
                            int64_t{JsonInt(Record, "MsgType", 0)},
                            int64_t{JsonInt(Record, "SendUID", 0)},
                            JsonText(Record, "SendUName"),
                            int64_t{JsonInt(Record, "RevUID", 0)},
                            JsonText(Record, "RevUName"),
                            DateTimeText(Record.is_object() && Record.contains("MsgTime") ? Record["MsgTime"] : TJson()),
                            FormatDateTime("yyyy-mm-dd hh:nn:ss", Now()),
                            int64_t{JsonInt(Record, "companyid", 0)}};
  try {
    TDbQuery q = FQryPool.Pop();
    q.ExecSQL(kInsertMonitor, params);
  } catch (const std::exception& e) {
    SysLog().LogByTime(std::string("TMsn.StoreMessageRecord Error:") + e.what() + ",SQL:" + kInsertMonitor);
    return e.what();
  }
  return "成功";
}

}  // namespace tessaloy
