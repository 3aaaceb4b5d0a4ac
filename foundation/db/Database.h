#pragma once
// The database layer in one include. Typical use (each deliverable owns one pool pair,
// built by its start-up object):
//
//   TConnectionPool pool(TDbIniOptions::Server());   // or ::Library() inside Tessaloy
//   TQryPool qryPool(pool);
//   TGlobalIdAllocator ids(pool);
//
//   TDbQuery q = qryPool.Pop();                        // back to the pool when q ends
//   TDbResult r = q.Open("SELECT userid, realname FROM employee WHERE username = ?", {name});
//   for (size_t i = 0; i < r.RowCount(); ++i) use(r.Int(i, "userid"), r.Text(i, "realname"));
//   int32_t id = ids.NextId(9);                        // -1: no row or no database
//
// Statements throw EDbError; log e.what() (the code only), never e.ServerMessage().
#include "db/Common.h"
#include "db/ConnInfo.h"
#include "db/ConnectionPool.h"
#include "db/DbConnection.h"
#include "db/DbQuery.h"
#include "db/DbTypes.h"
#include "db/GlobalIdAllocator.h"
#include "db/QryPool.h"
