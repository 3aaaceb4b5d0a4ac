/*
 * Keeps the company records and the manager accounts that log in to the console. Each command
 * builds its own TCommandDb from the stored environment and scope, checks the manager's right to
 * the company, then runs its SQL. Delete and password change use a transaction and must reach
 * Commit; a return before it leaves the rollback to the TCommandDb destructor. The other writes
 * commit at once.
 */
#include "Company.h"

#include "CommandDb.h"
#include "base/KeyStore.h"
#include "base/StringCipher.h"
#include "base/SuperObjectEx.h"
#include "base/TimeUtilsEx.h"

namespace {
// In this format "mm" is the month and "nn" the minutes.
std::string NowText() { return FormatDateTime("yyyy-mm-dd hh:nn:ss", Now()); }
}  // namespace

std::string TCompany::LogIn(int32_t EID, const std::string& UserName, const std::string& Password) {
  std::string digest;
  try {
    digest = DecryptString(Password, KeyStore().Require(Keys::ConsoleLoginKeyText));
  } catch (const ECipherError&) {
    return "失败";
  }
  // An empty digest is refused before the query, since it would match a row whose stored password
  // is empty.
  if (digest.empty() || UserName.empty()) return "失败";
  TCommandDb db(FEnv, FScope, false);
  TDbResult r = db.Open("SELECT COUNT(*) FROM manager_user WHERE logname = ? AND companyid = ? AND password = ?",
                        {UserName, int64_t{EID}, digest});
  return r.Int(0, 0) > 0 ? "成功" : "失败";
}

std::string TCompany::EnterPriseAdd(const std::string& Name) {
  TCommandDb db(FEnv, FScope, false);
  if (!FScope.AllCompanies()) throw EAdminError(kNoRightText);
  // Taken after the right check, so a refused call uses up no id.
  int32_t id = db.NewId(1);
  db.Exec("INSERT INTO company (companyid, caption, createdate) VALUES (?, ?, ?)", {int64_t{id}, Name, NowText()});
  return "成功";
}

std::string TCompany::EnterPriseEdit(int32_t EID, const std::string& Name) {
  TCommandDb db(FEnv, FScope, false);
  db.RequireCompany(EID);
  db.Exec("UPDATE company SET caption = ? WHERE companyid = ?", {Name, int64_t{EID}});
  return "成功";
}

std::string TCompany::EnterPriseDelete(int32_t EID) {
  TCommandDb db(FEnv, FScope, true);
  db.RequireCompany(EID);
  // Department edit, delete and merge lock this same row, so they and this delete wait for each
  // other. The lock ends with the commit or the rollback.
  db.Open("SELECT companyid FROM company WHERE companyid = ? FOR UPDATE", {int64_t{EID}});
  TDbResult d = db.Open("SELECT COUNT(*) FROM dept WHERE companyid = ?", {int64_t{EID}});
  TDbResult m = db.Open("SELECT COUNT(*) FROM deptemp WHERE companyid = ?", {int64_t{EID}});
  if (d.Int(0, 0) > 0 || m.Int(0, 0) > 0) return "公司下还有部门或人员，不能删除";
  db.Exec("DELETE FROM company WHERE companyid = ?", {int64_t{EID}});
  db.Commit();
  return "成功";
}

std::string TCompany::GetEnterPriseID() {
  TCommandDb db(FEnv, FScope, false);
  TDbResult r = FScope.AllCompanies() ? db.Open("SELECT companyid FROM company ORDER BY companyid")
                                      : db.Open("SELECT companyid FROM company WHERE companyid = ?", {int64_t{FScope.CompanyId}});
  std::string s;
  for (size_t i = 0; i < r.RowCount(); ++i) {
    if (i) s += ',';
    s += r.Text(i, 0);
  }
  return s;
}

std::string TCompany::GetEnterPriseInfo(int32_t EID) {
  TCommandDb db(FEnv, FScope, false);
  if (EID != 0) db.RequireCompany(EID);
  // For EID 0 the scope decides: a manager of company 5 gets company 5, while a manager of company
  // 0 leaves this at 0 and gets the whole list. RequireCompany is skipped for 0 because 0 is not
  // the manager's own company in the first case.
  int32_t which = EID != 0 ? EID : FScope.CompanyId;
  TDbResult r = which == 0 ? db.Open("SELECT companyid, caption FROM company ORDER BY companyid")
                           : db.Open("SELECT companyid, caption FROM company WHERE companyid = ?", {int64_t{which}});
  if (r.Empty()) return {};
  TJson list = NewJsonArray();
  for (size_t i = 0; i < r.RowCount(); ++i) list.push_back({{"id", r.Int(i, 0)}, {"cn", r.Text(i, 1)}});
  return JsonToAscii(TJson{{"company", list}});
}

std::string TCompany::SetManagerPassWord(const std::string& Password) {
  TJson o = ParseJson(Password);
  if (!o.is_object()) return "失败";
  const std::string user = JsonText(o, "username"), oldps = JsonText(o, "oldps"), newps = JsonText(o, "newps");
  const int32_t eid = JsonInt(o, "eid");
  TCommandDb db(FEnv, FScope, true);
  db.RequireCompany(eid);
  // The lock makes two changes from the same old password run in turn: the second waits, then no
  // longer finds the old value. Both values are used as sent, so newps must have the form that
  // LogIn gets by deciphering.
  TDbResult r = db.Open("SELECT COUNT(*) FROM manager_user WHERE logname = ? AND companyid = ? AND password = ? FOR UPDATE",
                        {user, int64_t{eid}, oldps});
  if (oldps.empty() || r.Int(0, 0) == 0) return "旧密码输入错误！";
  if (newps.empty()) return "失败";
  db.Exec("UPDATE manager_user SET password = ? WHERE logname = ? AND companyid = ? AND password = ?",
          {newps, user, int64_t{eid}, oldps});
  db.Commit();
  return "成功";
}
