// The user total, the search by real name, the id-to-name list, the vcard and the contact codes.
#include <stdexcept>

#include "IdList.h"
#include "base/Digest.h"
#include "base/TextUtils.h"
#include "employee/Employee.h"

namespace tessaloy {

// Mail may be null; PushPasswordToWinMail then does nothing.
TEmployee::TEmployee(TQryPool& QryPool, std::string Folder, TWinMailPlugin* Mail)
    : FQryPool(QryPool), FFiles(std::move(Folder)), FMail(Mail) {}

// Counts a user of several departments once, and leaves out employees without a row in deptemp.
int32_t TEmployee::GetUserTotal() {
  TDbQuery q = FQryPool.Pop();
  TDbResult r = q.Open("SELECT COUNT(DISTINCT userid) AS usertotal FROM deptemp");
  return r.Empty() ? 0 : static_cast<int32_t>(r.Int(0, 0));
}

// Gives one element per department membership, so a user in two departments appears twice with the
// same userid. A tag other than 0 throws; a missing one counts as 0.
TJson TEmployee::GetEmployeeInfoByRealName(const TJson& Search) {
  if (JsonInt(Search, "tag", 0) != 0) throw std::runtime_error("TEmployee.GetEmployeeInfoByRealName: tag not served");
  TDbQuery q = FQryPool.Pop();
  // The text may stand anywhere in the name: "an" is searched as "%an%". An empty text becomes
  // "%%", which matches any name that is not NULL.
  const TDbResult r = q.Open(
      "SELECT d.companyid, d.deptid, d.userid, e.realname FROM deptemp d JOIN employee e ON e.userid = d.userid "
      "WHERE e.realname LIKE ? ORDER BY d.userid, d.companyid, d.deptid",
      {"%" + JsonText(Search, "realname") + "%"});
  TJson list = NewJsonArray();
  for (size_t i = 0; i < r.RowCount(); ++i)
    list.push_back({{"eid", r.Int(i, 0)}, {"deptid", r.Text(i, 1)}, {"userid", r.Int(i, 2)}, {"realname", r.Text(i, 3)}});
  return list;
}

void TEmployee::RequestUserIDRealName(int64_t CompanyId, const std::string& Digest, TSharedMemory& Stream) {
  TDbQuery q = FQryPool.Pop();
  const TDbResult r = q.Open(
      "SELECT DISTINCT e.userid, e.realname FROM employee e JOIN deptemp d ON d.userid = e.userid "
      "WHERE d.companyid = ? ORDER BY e.userid",
      {CompanyId});
  TJson names = NewJsonObject();
  for (size_t i = 0; i < r.RowCount(); ++i) names[r.Text(i, 0)] = r.Text(i, 1);
  // The stream is emptied first because the digest below is taken over the stream, and earlier
  // content would spoil the comparison. An empty stream afterwards tells the client that its list
  // is current.
  Stream.Clear();
  Stream.Write(JsonToAscii(names));
  if (MD5Stream(Stream) == Digest) Stream.Clear();
}

// Joins the trimmed captions with semicolons, such as "Sales;Support", or gives an empty text for
// a user without departments. The fixed order matters: ReadUserInfo hashes this text, and a
// changing order would look like changed data.
std::string TEmployee::DeptCaptions(TDbQuery& Query, int64_t UserId) {
  const TDbResult r = Query.Open(
      "SELECT p.caption FROM deptemp d JOIN dept p ON p.companyid = d.companyid AND p.deptid = d.deptid "
      "WHERE d.userid = ? ORDER BY d.companyid, p.sortnum, p.deptid",
      {UserId});
  std::string s;
  for (size_t i = 0; i < r.RowCount(); ++i) s += (i ? ";" : "") + TrimString(r.Text(i, 0));
  return s;
}

// An unknown user leaves the stream unwritten. The card names one company, the one with the lowest
// companyid, while its departments come from all the user's companies.
void TEmployee::RequestUserVCardInfo(int64_t UserId, TSharedMemory& Stream) {
  TDbQuery q = FQryPool.Pop();
  const TDbResult e =
      q.Open("SELECT realname, duty, sex, mobile, telphone, fax, mail, description FROM employee WHERE userid = ?", {UserId});
  if (e.Empty()) return;
  const TDbResult c = q.Open(
      "SELECT c.caption FROM deptemp d JOIN company c ON c.companyid = d.companyid WHERE d.userid = ? "
      "ORDER BY d.companyid LIMIT 1",
      {UserId});
  TJson card = NewJsonObject();
  card["caption"] = c.Empty() ? std::string() : c.Text(0, 0);
  card["realname"] = e.Text(0, 0);
  card["duty"] = e.Text(0, 1);
  card["sex"] = e.Text(0, 2);
  card["mobile"] = e.Text(0, 3);
  card["telphone"] = e.Text(0, 4);
  card["fax"] = e.Text(0, 5);
  card["email"] = e.Text(0, 6);
  card["desc"] = e.Text(0, 7);
  card["dept"] = DeptCaptions(q, UserId);
  Stream.Write(JsonToAscii(card));
}

// The column name is joined into the SQL text, so it must come from the literals here and not from
// the request. For example, ocTts with IsMobile false reads telphone, and an unlisted code reads
// mobile.
void TEmployee::RequetUserOperateCommoninfo(int CodeType, bool IsMobile, TSharedMemory& Stream, const TJson& UserIds) {
  const char* column = "mobile";
  switch (CodeType) {
    case static_cast<int>(TOperatCommonOption::ocFax):
      column = "fax";
      break;
    case static_cast<int>(TOperatCommonOption::ocMail):
      column = "mail";
      break;
    case static_cast<int>(TOperatCommonOption::ocSms):
    case static_cast<int>(TOperatCommonOption::ocMeet):
    case static_cast<int>(TOperatCommonOption::ocTts):
    case static_cast<int>(TOperatCommonOption::ocPhoneWhile):
      column = IsMobile ? "mobile" : "telphone";
      break;
    default:
      break;
  }
  const std::vector<int64_t> ids = DecimalIdsOfJson(UserIds);
  // Without ids the IN list would have nothing to hold, so the method ends before taking a query
  // object and writes nothing.
  if (ids.empty()) return;
  TDbQuery q = FQryPool.Pop();
  const TDbResult r = OpenForIds(q, std::string("SELECT userid, ") + column + ", realname FROM employee WHERE userid IN ", ids,
                                 " ORDER BY userid");
  TJson list = NewJsonArray();
  // "cd" holds whichever column was chosen above, so the client must know from its own request
  // whether it is a number or a mail address.
  for (size_t i = 0; i < r.RowCount(); ++i) list.push_back({{"id", r.Int(i, 0)}, {"cd", r.Text(i, 1)}, {"rn", r.Text(i, 2)}});
  Stream.Write(JsonToAscii(list));
  // Rewinds the stream so that a reader starts at the first byte of the list.
  Stream.SetPosition(0);
}

}  // namespace tessaloy
