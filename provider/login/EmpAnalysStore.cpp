/*
 * Looks for the table once, at construction, and both save methods return at once if it was not
 * found. A table created later is noticed only by a new object.
 */
#include "login/EmpAnalysStore.h"

#include <exception>

namespace tessaloy {

namespace {
constexpr const char* kTableSql =
    "SELECT table_name FROM information_schema.tables WHERE table_schema = DATABASE() AND table_name = ?";
}

TEmpAnalysStore::TEmpAnalysStore(TQryPool& qryPool) {
  try {
    TDbQuery q = qryPool.Pop();
    FTabeExist = !q.Open(kTableSql, {std::string("emp_analyse")}).Empty();
  } catch (const std::exception&) {
    // A database error counts as a missing table, so it does not stop the construction.
    FTabeExist = false;
  }
}

void TEmpAnalysStore::SaveEmpAnalysMessage(const TJson& obj) {
  if (!FTabeExist) return;
  TAnalys a;
  a.UserObj = NewJsonObject();
  // A missing member becomes null, but obj must be a JSON object, since value() throws on other
  // types.
  a.UserObj["userid"] = obj.value("userid", TJson());
  a.UserObj["companyid"] = obj.value("companyid", TJson());
  a.UserObj["realname"] = obj.value("realname", TJson());
}

void TEmpAnalysStore::SaveEmpAnalysLastActive(const TJson& obj) {
  if (!FTabeExist) return;
  TAnalys a;
  a.UserObj = NewJsonObject();
  a.UserObj["userid"] = obj.value("userid", TJson());
  a.UserObj["lastactive"] = obj.value("lastactive", TJson());
}

}  // namespace tessaloy
