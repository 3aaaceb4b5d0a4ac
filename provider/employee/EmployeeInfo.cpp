// Base information (read and change) and the password change with its push to the mail server.
#include <exception>

#include "base/Digest.h"
#include "base/TextUtils.h"
#include "base/TimeUtilsEx.h"
#include "db/DbConnection.h"
#include "employee/Employee.h"
#include "log/SysLog.h"
#include "mail/WinMailPlugin.h"

namespace tessaloy {

namespace {
// Parameters are bound by position, so the 17 columns and the final userid must stay in step with
// the list in GetModifyBaseInfoSql.
constexpr const char* kModifyBaseInfoSql =
    "UPDATE employee SET realname = ?, sex = ?, age = ?, duty = ?, telphone = ?, mobile = ?, fax = ?, mail = ?, "
    "linkaddress = ?, zipcode = ?, country = ?, province = ?, city = ?, bloodtype = ?, birthday = ?, url = ?, "
    "description = ? WHERE userid = ?";
constexpr const char* kLockUserSql = "SELECT userid FROM employee WHERE userid = ? FOR UPDATE";
// The old password is part of the condition, so a wrong password and an unknown user both give no
// row. The lock holds the match until the update is committed.
constexpr const char* kCheckPasswordSql = "SELECT username, realname FROM employee WHERE userid = ? AND password = ? FOR UPDATE";
constexpr const char* kUpdatePasswordSql = "UPDATE employee SET password = ?, createtime = ? WHERE userid = ? AND password = ?";
// The column description travels as "descs" in the answer, the same member name that
// GetModifyBaseInfoSql reads from its body.
constexpr const char* kUserInfoSql =
    "SELECT realname, sex, age, duty, country, province, city, bloodtype, birthday, url, description, telphone, mobile, "
    "fax, mail, linkaddress, zipcode FROM employee WHERE userid = ?";
// The members of the base-information answer, in the order of kUserInfoSql's columns.
constexpr const char* kUserInfoMembers[] = {"realname", "sex",       "age",      "duty",        "country", "province",
                                            "city",     "bloodtype", "birthday", "url",         "descs",   "telphone",
                                            "mobile",   "fax",       "mail",     "linkaddress", "zipcode"};
}  // namespace

// Kind 1 takes its values from Body and kind 2 from Request. The result is 1 for a committed
// change and 0 for a refusal, an error or another kind.
int TEmployee::Modifyuserinfo(int64_t UserId, const TJson& Request, TSharedMemory& Body, int Kind) {
  if (Kind == 1) return GetModifyBaseInfoSql(UserId, Body);
  if (Kind == 2) return UpdateUserPassword(UserId, Request);
  return 0;
}

// Sets the whole list of columns at once rather than merging: a caller that wants to change one
// field has to send the others with their present values.
int TEmployee::GetModifyBaseInfoSql(int64_t UserId, TSharedMemory& Body) {
  if (Body.Size() == 0) return 0;
  const TJson info = ParseJson(Body.View());
  if (!info.is_object()) {
    SysLog().LogByTime(std::string("TEmployee.GetModifyBaseInfoSql: the body is not a JSON object,") + kModifyBaseInfoSql);
    return 0;
  }
  std::string birthday = JsonText(info, "birthday");
  // An empty birthday is replaced, so the date column is given a date and not an empty text.
  if (birthday.empty()) birthday = "1970-01-01";
  const TDbParams params = {JsonText(info, "realname"), JsonText(info, "sex"),       int64_t{JsonInt(info, "age", 0)},
                            JsonText(info, "duty"),     JsonText(info, "telphone"),  JsonText(info, "mobile"),
                            JsonText(info, "fax"),      JsonText(info, "mail"),      JsonText(info, "linkaddress"),
                            JsonText(info, "zipcode"),  JsonText(info, "country"),   JsonText(info, "province"),
                            JsonText(info, "city"),     JsonText(info, "bloodtype"), birthday,
                            JsonText(info, "url"),      JsonText(info, "descs"),     UserId};
  try {
    TDbQuery q = FQryPool.Pop();
    TDbConnection& c = q.Connection();
    // The check and the update share one transaction, so the locked row cannot be deleted between
    // them.
    c.StartTransaction();
    // Only a row that exists counts as changed, also when its values stay the same.
    if (c.Query(kLockUserSql, {UserId}).Empty()) {
      SysLog().LogByTime("TEmployee.GetModifyBaseInfoSql: no such user " + std::to_string(UserId));
      return 0;
    }
    c.Execute(kModifyBaseInfoSql, params);
    c.Commit();
  } catch (const std::exception& e) {
    SysLog().LogByTime(std::string(e.what()) + "," + kModifyBaseInfoSql);
    return 0;
  }
  // Logs the statement with its question marks, so the user's values do not get into this entry.
  SysLog().LogByTime(std::string("TEmployee.GetModifyBaseInfoSql:") + kModifyBaseInfoSql);
  return 1;
}

// Compares and stores the password texts just as they arrive in "oldps" and "ps". "orgps" plays no
// part in the database change; it serves the mail server alone.
int TEmployee::UpdateUserPassword(int64_t UserId, const TJson& Request) {
  const std::string oldps = JsonText(Request, "oldps");
  std::string userName, realName;
  try {
    TDbQuery q = FQryPool.Pop();
    TDbConnection& c = q.Connection();
    c.StartTransaction();
    const TDbResult user = c.Query(kCheckPasswordSql, {UserId, oldps});
    if (user.Empty()) return 0;
    userName = user.Text(0, 0);
    realName = user.Text(0, 1);
    // Repeats the old password in the condition and also sets createtime to the time of this
    // change.
    c.Execute(kUpdatePasswordSql, {JsonText(Request, "ps"), FormatDateTime("yyyy-mm-dd hh:nn:ss", Now()), UserId, oldps});
    c.Commit();
  } catch (const std::exception& e) {
    SysLog().LogByTime(e.what());
    return 0;
  }
  // Runs after the commit, when the query object has gone out of scope, so the mail server is not
  // told of a password the database refused. The push returns nothing, so the caller gets no word
  // of how it went.
  PushPasswordToWinMail(realName, userName, JsonText(Request, "orgps"));
  return 1;
}

// OrgPs is Base64 of the plain password: "YWJj" is pushed as "abc". Without a mail plugin, or when
// the text is missing, undecodable or decodes to nothing, the push is skipped.
void TEmployee::PushPasswordToWinMail(const std::string& RealName, const std::string& UserName, const std::string& OrgPs) {
  if (!FMail || OrgPs.empty()) return;
  std::string plain;
  if (!Base64Decode(OrgPs, plain) || plain.empty()) return;
  FMail->PushuserToWinMail(5, RealName, UserName, plain, plain);
}

// ClientFile has two meanings: for kind 1 it is the digest of the information the client holds,
// for kind 2 the name of its face picture. Other kinds leave Answer and Stream as they were.
void TEmployee::Requetuserinfo(int64_t UserId, int Kind, const std::string& ClientFile, TSharedMemory& Stream, TJson& Answer) {
  if (Kind == 1) ReadUserInfo(UserId, ClientFile, Stream, Answer);
  if (Kind == 2) ReadUserFaceFile(UserId, ClientFile, Answer);
}

// An unknown user is not an error here: the columns come back as empty texts and the result member
// is still "1".
void TEmployee::ReadUserInfo(int64_t UserId, const std::string& Digest, TSharedMemory& Stream, TJson& Answer) {
  TDbQuery q = FQryPool.Pop();
  const TDbResult r = q.Open(kUserInfoSql, {UserId});
  TJson info = NewJsonObject();
  for (size_t col = 0; col < std::size(kUserInfoMembers); ++col)
    info[kUserInfoMembers[col]] = r.Empty() ? std::string() : r.Text(0, col);
  // Added before the digest is taken, so a change of department also makes the client's copy out
  // of date.
  info["dept"] = DeptCaptions(q, UserId);
  const std::string text = JsonToAscii(info);
  // The digest covers the text without GetUserInfo_Result, which is added later. A client must
  // hash the bytes from the stream, not the final answer. On a match the stream is not written and
  // the answer carries the result member alone.
  if (MD5String(text) != Digest) {
    Stream.Write(text);
    Answer = std::move(info);
  } else {
    Answer = NewJsonObject();
  }
  Answer["GetUserInfo_Result"] = "1";
}

void TEmployee::ReadUserFaceFile(int64_t UserId, const std::string& ClientFile, TJson& Answer) {
  TDbQuery q = FQryPool.Pop();
  // The client's name comes back if it is still current. An empty text tells it that its picture
  // is out of date, or that both sides have none.
  Answer["GetUserInfo_FileName"] = FaceId(q, UserId) == ClientFile ? ClientFile : std::string();
}

}  // namespace tessaloy
