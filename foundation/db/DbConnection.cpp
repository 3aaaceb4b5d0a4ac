/*
 * Wraps one MySQL client connection, with prepared statements cached by their SQL text. Query and
 * Execute both go through Prepare and RunStmt; Query then copies all rows into a TDbResult as
 * text, while Execute returns a row count. Transaction commands bypass the cache through Simple.
 * Errors leave as EDbError by way of RaiseConn or RaiseStmt, which also set FBroken when the
 * connection is lost, so an owner can tell that it must be discarded. Open must succeed before any
 * statement runs.
 */
#include "DbConnection.h"

#include <errmsg.h>
#include <mysql.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr size_t kMaxCachedStatements = 32;
constexpr unsigned long kInitialColumnBuffer = 64;

// mysql_library_init is not thread-safe, and connections may be constructed on several threads at
// once; call_once lets one of them do it while the others wait.
void InitLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

// Holds the values that the binds point to. It must stay alive and unresized from binding until
// the statement has been executed.
struct TParamStorage {
  std::vector<MYSQL_BIND> binds;
  std::vector<int64_t> ints;
  std::vector<double> doubles;
  std::vector<unsigned long> lengths;
  std::vector<MYSQL_TIME> times;
};

void BindParams(const TDbParams& params, TParamStorage& s) {
  const size_t n = params.size();
  // All arrays get their final size before any address is taken, since a later reallocation would
  // leave the binds pointing at freed memory.
  s.binds.assign(n, MYSQL_BIND{});
  s.ints.assign(n, 0);
  s.doubles.assign(n, 0);
  s.lengths.assign(n, 0);
  s.times.assign(n, MYSQL_TIME{});
  for (size_t i = 0; i < n; ++i) {
    MYSQL_BIND& b = s.binds[i];
    const TDbParam& p = params[i];
    if (std::holds_alternative<std::monostate>(p)) {
      b.buffer_type = MYSQL_TYPE_NULL;
    } else if (auto* v = std::get_if<int64_t>(&p)) {
      s.ints[i] = *v;
      b.buffer_type = MYSQL_TYPE_LONGLONG;
      b.buffer = &s.ints[i];
    } else if (auto* d = std::get_if<double>(&p)) {
      s.doubles[i] = *d;
      b.buffer_type = MYSQL_TYPE_DOUBLE;
      b.buffer = &s.doubles[i];
    } else if (auto* t = std::get_if<std::string>(&p)) {
      s.lengths[i] = static_cast<unsigned long>(t->size());
      b.buffer_type = MYSQL_TYPE_STRING;
      // Text is not copied: the bind points into the caller's parameter, which must outlive the
      // execution. The const_cast only satisfies the C interface, which does not write to input
      // buffers.
      b.buffer = const_cast<char*>(t->data());
      b.buffer_length = s.lengths[i];
      b.length = &s.lengths[i];
    } else if (auto* dt = std::get_if<TDbDateTime>(&p)) {
      MYSQL_TIME& mt = s.times[i];
      mt.year = static_cast<unsigned>(dt->year);
      mt.month = static_cast<unsigned>(dt->month);
      mt.day = static_cast<unsigned>(dt->day);
      mt.hour = static_cast<unsigned>(dt->hour);
      mt.minute = static_cast<unsigned>(dt->minute);
      mt.second = static_cast<unsigned>(dt->second);
      mt.second_part = static_cast<unsigned long>(dt->microsecond);
      mt.time_type = MYSQL_TIMESTAMP_DATETIME;
      b.buffer_type = MYSQL_TYPE_DATETIME;
      b.buffer = &mt;
    }
  }
}

}  // namespace

// Owns one statement handle, so erasing a cache entry or leaving Prepare by an exception closes
// it.
struct TDbConnection::TStmt {
  MYSQL_STMT* stmt = nullptr;
  ~TStmt() {
    if (stmt) mysql_stmt_close(stmt);
  }
};

TDbConnection::TDbConnection() { InitLibraryOnce(); }

TDbConnection::~TDbConnection() { Close(); }

void TDbConnection::Close() {
  // Statements go first, while their connection still exists to release them on the server.
  // FBroken is left alone here, and Open resets it. Calling Close twice does no harm.
  FStatements.clear();
  if (FMysql) {
    mysql_close(FMysql);
    FMysql = nullptr;
  }
  FInTransaction = false;
}

void TDbConnection::RaiseConn() {
  // Without a handle there is nothing to ask for details, so a general client error is raised.
  unsigned code = FMysql ? mysql_errno(FMysql) : CR_UNKNOWN_ERROR;
  EDbError e(code, FMysql ? mysql_sqlstate(FMysql) : "HY000", FMysql ? mysql_error(FMysql) : "");
  if (e.ConnectionLost()) FBroken = true;
  throw e;
}

void TDbConnection::RaiseStmt(MYSQL_STMT* stmt) {
  EDbError e(mysql_stmt_errno(stmt), mysql_stmt_sqlstate(stmt), mysql_stmt_error(stmt));
  if (e.ConnectionLost()) FBroken = true;
  throw e;
}

void TDbConnection::Open(const TConnInfoRecord& info) {
  Close();
  FBroken = false;
  FMysql = mysql_init(nullptr);
  if (!FMysql) throw EDbError(CR_OUT_OF_MEMORY, "HY001", "");
  unsigned connectTimeout = info.ConnectTimeout, readTimeout = info.ReadTimeout, writeTimeout = info.WriteTimeout;
  my_bool off = 0;
  // Options take effect only when set between mysql_init and mysql_real_connect.
  mysql_optionsv(FMysql, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
  mysql_optionsv(FMysql, MYSQL_OPT_READ_TIMEOUT, &readTimeout);
  mysql_optionsv(FMysql, MYSQL_OPT_WRITE_TIMEOUT, &writeTimeout);
  // A silent reconnect would lose the open transaction and the prepared statements behind the
  // caller's back, so a lost connection has to surface as an error.
  mysql_optionsv(FMysql, MYSQL_OPT_RECONNECT, &off);
  // Stops the server from requesting a local file through LOAD DATA LOCAL.
  mysql_optionsv(FMysql, MYSQL_OPT_LOCAL_INFILE, &off);
  mysql_optionsv(FMysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (!mysql_real_connect(FMysql, info.HostName.c_str(), info.UserName.c_str(), info.Password.c_str(), info.DBName.c_str(),
                          static_cast<unsigned>(info.Port), nullptr, 0)) {
    // The error details live in the handle, so they are collected before Close frees it.
    EDbError e(mysql_errno(FMysql), mysql_sqlstate(FMysql), mysql_error(FMysql));
    Close();
    throw e;
  }
}

// Returns the cached statement for exactly this SQL text, or prepares it. The reference holds
// until the entry is forgotten, the cache is emptied or the connection closes, so it must not be
// kept across another Prepare.
TDbConnection::TStmt& TDbConnection::Prepare(std::string_view sql) {
  if (!FMysql) throw EDbError(CR_SERVER_GONE_ERROR, "HY000", "not connected");
  if (auto it = FStatements.find(sql); it != FStatements.end()) return *it->second;
  // A full cache is emptied as a whole: the 33rd distinct text closes the 32 before it and starts
  // again with one entry. SQL with values written into it would fill the cache quickly, while
  // placeholders keep reusing one entry.
  if (FStatements.size() >= kMaxCachedStatements) FStatements.clear();
  auto s = std::make_unique<TStmt>();
  s->stmt = mysql_stmt_init(FMysql);
  if (!s->stmt) RaiseConn();
  my_bool on = 1;
  // Makes mysql_stmt_store_result work out the longest value of each column, which Query uses to
  // size its buffers.
  mysql_stmt_attr_set(s->stmt, STMT_ATTR_UPDATE_MAX_LENGTH, &on);
  if (mysql_stmt_prepare(s->stmt, sql.data(), static_cast<unsigned long>(sql.size())) != 0) {
    RaiseStmt(s->stmt);  // s closes the statement on the way out
  }
  auto& ref = *s;
  FStatements.emplace(std::string(sql), std::move(s));
  return ref;
}

// Drops a statement after a failure, so that no half-read result or error state reaches its next
// use; the same SQL is then prepared afresh.
void TDbConnection::Forget(std::string_view sql) {
  if (auto it = FStatements.find(sql); it != FStatements.end()) FStatements.erase(it);
}

void TDbConnection::RunStmt(TStmt& s, const TDbParams& params) {
  // The client library reads as many binds as the statement has placeholders, so a shorter array
  // would be read past its end. Two placeholders with one value stop here.
  if (mysql_stmt_param_count(s.stmt) != params.size()) {
    throw EDbError(CR_PARAMS_NOT_BOUND, "07001", "parameter count does not match");
  }
  TParamStorage storage;
  BindParams(params, storage);
  if (!params.empty() && mysql_stmt_bind_param(s.stmt, storage.binds.data())) RaiseStmt(s.stmt);
  if (mysql_stmt_execute(s.stmt) != 0) RaiseStmt(s.stmt);
}

TDbResult TDbConnection::Query(std::string_view sql, const TDbParams& params) {
  // Prepare stays outside the try because a failed prepare leaves no cache entry to forget.
  TStmt& s = Prepare(sql);
  try {
    RunStmt(s, params);
    const unsigned columns = mysql_stmt_field_count(s.stmt);
    // No columns means a statement such as INSERT or UPDATE: its generated id is kept and the
    // result is empty.
    if (columns == 0) {
      FLastInsertId = mysql_stmt_insert_id(s.stmt);
      return TDbResult();
    }
    // Storing must come before the metadata is read, since max_length is filled in while the rows
    // are stored.
    if (mysql_stmt_store_result(s.stmt) != 0) RaiseStmt(s.stmt);
    MYSQL_RES* meta = mysql_stmt_result_metadata(s.stmt);
    std::vector<std::string> names;
    std::vector<unsigned long> sizes;
    MYSQL_FIELD* fields = meta ? mysql_fetch_fields(meta) : nullptr;
    for (unsigned i = 0; i < columns; ++i) {
      names.emplace_back(fields ? std::string(fields[i].name, fields[i].name_length) : std::string());
      // One byte is added to the longest value, with 64 as the minimum: a max_length of 10 gives
      // 64, and 200 gives 201.
      unsigned long want = fields ? fields[i].max_length + 1 : 0;
      sizes.push_back(want > kInitialColumnBuffer ? want : kInitialColumnBuffer);
    }
    if (meta) mysql_free_result(meta);

    TDbResult result(std::move(names));
    std::vector<std::string> buffers(columns);
    std::vector<MYSQL_BIND> binds(columns, MYSQL_BIND{});
    std::vector<unsigned long> lengths(columns, 0);
    std::vector<my_bool> nulls(columns, 0), errors(columns, 0);
    for (unsigned i = 0; i < columns; ++i) {
      buffers[i].resize(sizes[i]);
      // Every column is requested as a string, so the client library converts numbers and dates to
      // text.
      binds[i].buffer_type = MYSQL_TYPE_STRING;
      binds[i].buffer = buffers[i].data();
      binds[i].buffer_length = sizes[i];
      binds[i].length = &lengths[i];
      binds[i].is_null = &nulls[i];
      binds[i].error = &errors[i];
    }
    if (mysql_stmt_bind_result(s.stmt, binds.data())) RaiseStmt(s.stmt);
    for (;;) {
      int rc = mysql_stmt_fetch(s.stmt);
      if (rc == MYSQL_NO_DATA) break;
      // Only 1 is an error. A truncated row returns another code and continues, to be completed
      // column by column below.
      if (rc == 1) RaiseStmt(s.stmt);
      std::vector<std::optional<std::string>> row(columns);
      for (unsigned i = 0; i < columns; ++i) {
        // SQL NULL stays an empty optional, distinct from an empty string.
        if (nulls[i]) continue;
        if (lengths[i] <= sizes[i]) {
          row[i].emplace(buffers[i].data(), lengths[i]);
          continue;
        }
        // Longer than the buffer: fetch the whole value of this column.
        std::string whole(lengths[i], '\0');
        MYSQL_BIND one{};
        unsigned long len = 0;
        one.buffer_type = MYSQL_TYPE_STRING;
        one.buffer = whole.data();
        one.buffer_length = lengths[i];
        one.length = &len;
        if (mysql_stmt_fetch_column(s.stmt, &one, i, 0) != 0) RaiseStmt(s.stmt);
        // Cuts the text to what was delivered, and never beyond the buffer, should the second
        // fetch report a different length.
        whole.resize(len < whole.size() ? len : whole.size());
        row[i] = std::move(whole);
      }
      result.AddRow(std::move(row));
    }
    mysql_stmt_free_result(s.stmt);
    return result;
  } catch (...) {
    // The error has already been copied into the exception, so closing the statement loses
    // nothing. It also frees a stored result; s is dangling from here on.
    Forget(sql);
    throw;
  }
}

uint64_t TDbConnection::Execute(std::string_view sql, const TDbParams& params) {
  TStmt& s = Prepare(sql);
  try {
    RunStmt(s, params);
    if (mysql_stmt_field_count(s.stmt) > 0) {
      // A statement with rows run for its effect: drain them.
      mysql_stmt_store_result(s.stmt);
      mysql_stmt_free_result(s.stmt);
      // Statements that return rows report 0 and leave FLastInsertId unchanged.
      return 0;
    }
    FLastInsertId = mysql_stmt_insert_id(s.stmt);
    my_ulonglong affected = mysql_stmt_affected_rows(s.stmt);
    // The library signals an unknown count with -1 in an unsigned type, which would otherwise read
    // as a huge number. For an UPDATE the count covers rows really changed, so setting equal
    // values gives 0.
    return affected == static_cast<my_ulonglong>(-1) ? 0 : affected;
  } catch (...) {
    Forget(sql);
    throw;
  }
}

// Fetches no result, so it suits only statements that return no rows; an unread result would block
// the next command on this connection.
void TDbConnection::Simple(const char* sql) {
  if (!FMysql) throw EDbError(CR_SERVER_GONE_ERROR, "HY000", "not connected");
  if (mysql_real_query(FMysql, sql, static_cast<unsigned long>(std::strlen(sql))) != 0) RaiseConn();
}

void TDbConnection::StartTransaction() {
  Simple("START TRANSACTION");
  // Set only once the server has accepted the start, so a failure leaves the flag as it was.
  FInTransaction = true;
}

void TDbConnection::Commit() {
  // Cleared before sending, so the flag is down even if COMMIT throws; the exception then tells
  // the caller that the outcome is not confirmed.
  FInTransaction = false;
  Simple("COMMIT");
}

void TDbConnection::Rollback() {
  FInTransaction = false;
  Simple("ROLLBACK");
}

unsigned long TDbConnection::ThreadId() const { return FMysql ? mysql_thread_id(FMysql) : 0; }
