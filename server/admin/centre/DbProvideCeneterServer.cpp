/*
 * Ties together the parts one server process shares and answers the requests that are not left to
 * a data class. FEnv carries pointers to those parts into the scoped data objects. Counters live
 * in global_value, start pages and Msn accounts in files under the server folder. A broadcast runs
 * from the member list through CreateSysMsgRecord and BuildSysMsg to the channel, and
 * DisposePubFun picks its handler from a fixed table by "cmd".
 */
#include "DbProvideCeneterServer.h"

#include <filesystem>

#include "base/DecimalId.h"
#include "base/Digest.h"
#include "base/FileUtils.h"
#include "base/Identifiers.h"
#include "base/TextUtils.h"
#include "base/TimeUtilsEx.h"
#include "data/CommandDb.h"
#include "data/PortalScope.h"
#include "db/Common.h"
#include "log/SysLog.h"

// FServerFolder is declared first, so the members after it can be built from the moved-in path.
// FEnv points into this object, which must outlive the data objects made from it.
TDbProvideCeneterServer::TDbProvideCeneterServer(TConnectionPool& Pool, std::string ServerFolder, int32_t IdDomain)
    : FServerFolder(std::move(ServerFolder)),
      FQryPool(Pool),
      FIds(Pool, IdDomain),
      FMail(FServerFolder, FOutsideLock),
      FSvr(FServerFolder + "svr.so"),
      FFriends(FServerFolder) {
  FEnv.Qry = &FQryPool;
  FEnv.Ids = &FIds;
  FEnv.ServerFolder = FServerFolder;
  FEnv.Mail = &FMail;
  FEnv.Friends = &FFriends;
  SubCommands();  // a repeated sub-command raises here
}

const TCommandTable<TDbProvideCeneterServer::TSubCommand>& TDbProvideCeneterServer::SubCommands() {
  using S = TDbProvideCeneterServer;
  static const TCommandTable<TSubCommand> table(
      {{"MsnPost", &S::OnMsnPost}, {"GetMsnNumber", &S::OnGetMsnNumber}, {"UserFriendInit", &S::OnUserFriendInit}},
      &S::OnUnknownSubCommand, "TIMServerPacketDispatcher");
  return table;
}

std::string TDbProvideCeneterServer::OnUnknownSubCommand(const TJson&, const TManagerScope&) {
  return JsonToAscii(TJson{{"result", ""}});
}

int32_t TDbProvideCeneterServer::GetID(int32_t TypeId) { return FIds.NextId(TypeId); }

int32_t TDbProvideCeneterServer::GetViewID(int32_t Value) {
  if (Value < 0) return -1;
  TDbQuery q = FQryPool.Pop();
  // With KeyValue 1000, LAST_INSERT_ID(1001) keeps 1001 for this connection while the row moves to
  // 1001 + 10050 = 11051. The WHERE bound keeps that sum within INT32_MAX; past it, or without a
  // row, nothing is updated.
  if (Value == 0) {
    // One statement: r = KeyValue + 1 is handed out and the block behind it reserved.
    const uint64_t n =
        q.ExecSQL("UPDATE global_value SET KeyValue = LAST_INSERT_ID(KeyValue + 1) + ? WHERE typeid = 4 AND KeyValue <= ?",
                  {int64_t{kViewIdBlock}, int64_t{INT32_MAX} - 1 - kViewIdBlock});
    // The value belongs to the connection, so it is read while q still holds it, and only after a
    // changed row, as otherwise it could be an older one.
    return n == 1 ? static_cast<int32_t>(q.Connection().LastInsertId()) : -1;
  }
  // GREATEST lets a console's report raise the counter but not lower it: 900 against a stored 1000
  // leaves 1000.
  q.ExecSQL("UPDATE global_value SET KeyValue = GREATEST(KeyValue, ?) WHERE typeid = 4", {int64_t{Value}});
  TDbResult r = q.Open("SELECT KeyValue FROM global_value WHERE typeid = 4");
  return r.Empty() ? -1 : static_cast<int32_t>(r.Int(0, 0, -1));
}

// Writes the counter outright, so unlike GetViewID it can also lower it. The answer is computed
// from Value alone.
int32_t TDbProvideCeneterServer::SetID(int32_t TypeId, int32_t Value) {
  try {
    TDbQuery q = FQryPool.Pop();
    q.ExecSQL("UPDATE global_value SET KeyValue = ? WHERE typeid = ?", {int64_t{Value}, int64_t{TypeId}});
  } catch (const EDbError& e) {
    SysLog().LogByTime("SetID failed, code " + std::to_string(e.Code()));
  }
  return Value + 1;
}

std::string TDbProvideCeneterServer::GetNewPageFile(int32_t CompanyId) {
  const std::string folder = FServerFolder + "data/NewPage/" + std::to_string(CompanyId);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder + "/newpage.txt";
}

// Saving wins when both heads are present; its outcome goes into Heads and the returned object
// stays empty. A read without a stored page returns an empty object without comparing digests.
std::optional<TJson> TDbProvideCeneterServer::NewPage(TJson& Heads) {
  TJson result = NewJsonObject();
  const std::string file = GetNewPageFile(JsonInt(Heads, "companyid"));
  if (JsonText(Heads, "SaveNewPage") == "SaveNewPage") {
    // Copied before "state" is set, so the caller's Heads keep their token and this save's outcome
    // stays out of the page.
    TJson saved = Heads;
    saved.erase("Token");  // the session token is no part of the page
    Heads["state"] = WriteWholeFile(file, JsonToAscii(saved)) ? "成功" : "失败:写文件失败";
    return result;
  }
  std::error_code ec;
  if (JsonText(Heads, "GetNewPage") == "GetNewPage" && std::filesystem::exists(file, ec)) {
    result = ParseJsonFile(file);
    if (!result.is_object()) result = NewJsonObject();
    // The digest covers the object written out again, not the file's bytes, so NPMD5 has to be
    // taken over the same JsonToAscii form.
    if (MD5String(JsonToAscii(result)) == JsonText(Heads, "NPMD5")) return std::nullopt;
  }
  return result;
}

std::string TDbProvideCeneterServer::GetCompanyUserIDs(int32_t CompanyId) {
  TDbQuery q = FQryPool.Pop();
  TDbResult r = q.Open("SELECT DISTINCT userid FROM deptemp WHERE companyid = ? ORDER BY userid", {int64_t{CompanyId}});
  std::string s;
  for (size_t i = 0; i < r.RowCount(); ++i) s += (i ? "," : "") + r.Text(i, 0);
  return s;
}

// Test and insert are one statement, so an existing row with style 1 is left as it is and later
// broadcasts add nothing. A database error is only logged, and the broadcast goes on.
void TDbProvideCeneterServer::CreateSysMsgRecord() {
  const char* sql =
      "INSERT INTO integrate (guid, caption, url, picname, display, tag, companyid, deptid, createtime, "
      "sortnumber, messagestyleid) SELECT ?, '系统消息', '', 'default.bmp', 0, 1, 0, '', ?, 0, 1 FROM DUAL "
      "WHERE NOT EXISTS (SELECT 1 FROM integrate WHERE messagestyleid = 1)";
  try {
    TDbQuery q = FQryPool.Pop();
    q.ExecSQL(sql, {NewGuidString(), FormatDateTime("yyyy-mm-dd hh:nn:ss", Now())});
  } catch (const EDbError& e) {
    SysLog().LogByTime("CreateSysMsgRecord, Error:" + std::string(e.what()) + ", sql:" + sql);
  }
}

TJson TDbProvideCeneterServer::BuildSysMsg(const std::string& Receivers, const std::string& Title, const std::string& Content,
                                           int32_t TimeOut) {
  TJson group = NewJsonArray();
  // An entry that is no decimal id becomes -1 and keeps its place: "3,x,8" gives [3, -1, 8].
  for (const std::string& item : Tcommon::StringToStrings(",", Receivers)) group.push_back(ParseDecimalId(item).value_or(-1));
  TJson m = NewJsonObject();
  m["MessageReceiverGroup"] = group;
  m["MessageContent"] = Content;
  m["MessageTitle"] = Title;
  // The style whose integrate row CreateSysMsgRecord looks for and adds.
  m["MessageStyleID"] = 1;
  m["MessageControlType"] = 0;
  m["SystemMessage"] = 2;
  m["VersionNumber"] = "";
  m["VersionOperator"] = "";
  m["MessageProperty"] = "";
  m["MessageStyleDesc"] = "";
  m["MessageDT"] = LocalToGMT(Now());
  m["TimeOut"] = TimeOut;
  return m;
}

int TDbProvideCeneterServer::SendSysMsg(const std::string& Message) {
  return FSysMsgChannel ? FSysMsgChannel(Message) : kNoSysMsgChannel;
}

// A company without members keeps the initial failure text, and no integrate row is made for it.
// The member query runs outside the try, so its errors reach the caller, while those of building
// and sending become "state".
TJson TDbProvideCeneterServer::SysMsgBroadCast(const TJson& Heads) {
  TJson result = {{"state", "失败!"}};
  const int32_t company = JsonInt(Heads, "companyid");
  const std::string receivers = GetCompanyUserIDs(company);
  if (receivers.empty()) return result;
  CreateSysMsgRecord();
  try {
    TJson m = BuildSysMsg(receivers, JsonText(Heads, "SysTitle"), JsonText(Heads, "SysCNT"), JsonInt(Heads, "TimeOut"));
    const int code = SendSysMsg(JsonToAscii(m));
    result["state"] = code == 1 ? std::string("成功!") : "失败,错误代码：" + std::to_string(code);
  } catch (const std::exception& e) {
    result["state"] = std::string("Error:") + e.what();
  }
  return result;
}

TJson TDbProvideCeneterServer::RoleRightLimit(const TJson& Heads, const TManagerScope& Scope) {
  return Role(Scope).RoleRightLimit(Heads);
}

std::string TDbProvideCeneterServer::SetIntegrageteInfo(const std::string& Web, std::string_view PicStream,
                                                        const TManagerScope& Scope) {
  return Integrate().SetIntegrageteInfo(ScopePortalArg(FEnv, Scope, Web, true), PicStream);
}

std::string TDbProvideCeneterServer::GetIntegragePic(const std::string& Web, const TManagerScope& Scope) {
  return Integrate().GetIntegragePic(ScopePortalArg(FEnv, Scope, Web, false));
}

std::string TDbProvideCeneterServer::GetIntegragePicFile(const std::string& Web) { return Integrate().GetIntegragePicFile(Web); }

void TDbProvideCeneterServer::PushDataToMap() {
  // Taken before the lookup, so that finding and calling the symbol both keep clear of the mail
  // plugin, which shares this mutex.
  std::lock_guard<std::mutex> g(FOutsideLock);
  // The cast cannot be checked: CacheRefresh has to be exported as a function without arguments or
  // result.
  auto refresh = reinterpret_cast<void (*)()>(FSvr.Symbol("CacheRefresh"));
  if (!refresh) return;
  try {
    refresh();
  } catch (const std::exception& e) {
    SysLog().LogByTime(std::string(" PushDataToMap Error:") + e.what());
  } catch (...) {
    SysLog().LogByTime(" PushDataToMap Error:");
  }
}

// Text that is no JSON object goes the way of an unknown "cmd", so the unknown handler must not
// count on getting an object.
std::string TDbProvideCeneterServer::DisposePubFun(const std::string& Request, const TManagerScope& Scope) {
  const TJson o = ParseJson(Request);
  const TSubCommand* c = o.is_object() ? SubCommands().Find(JsonText(o, "cmd")) : nullptr;
  return (this->*(c ? c->Handler : SubCommands().Unknown()))(o, Scope);
}

// Company 0 passes before the id is looked at, so true does not mean that the id is a number. Only
// a refusal becomes false; other exceptions go on to the callers.
bool TDbProvideCeneterServer::UserInScope(const std::string& UserId, const TManagerScope& Scope) {
  if (Scope.AllCompanies()) return true;
  if (!IsDecimalId(UserId)) return false;
  TCommandDb db(FEnv, Scope, false);
  try {
    db.RequireUsers({std::stoll(UserId)});
    return true;
  } catch (const EAdminError&) {
    return false;
  }
}

std::string TDbProvideCeneterServer::OnMsnPost(const TJson& O, const TManagerScope& Scope) {
  TJson answer = {{"result", "-1"}};
  try {
    const std::string user = JsonText(O, "userid");
    const std::string file = TEmployee::MsnFileName(FServerFolder, user);
    // Has to be tested separately, since UserInScope accepts any id text for company 0.
    if (file.empty()) throw EAdminError(kBadIdText);
    if (!UserInScope(user, Scope)) throw EAdminError(kNoRightText);
    std::error_code ec;
    std::filesystem::create_directories(FServerFolder + "data/Msn", ec);
    TJson account = {{"msncode", JsonText(O, "msncode")}, {"msnps", JsonText(O, "msnps")}};
    // The account's password is in the file: its owner alone reads it.
    if (!WriteWholeFile(file, JsonToAscii(account), 0600)) throw EAdminError("写文件失败");
    answer["result"] = "1";
  } catch (const std::exception& e) {
    answer["result"] = e.what();
  }
  return JsonToAscii(answer);
}

std::string TDbProvideCeneterServer::OnGetMsnNumber(const TJson& O, const TManagerScope& Scope) {
  try {
    if (!UserInScope(JsonText(O, "userid"), Scope)) return {};
  } catch (const std::exception&) {
    return {};
  }
  return TEmployee::GetMsn(O, FServerFolder);
}

std::string TDbProvideCeneterServer::OnUserFriendInit(const TJson& O, const TManagerScope& Scope) {
  return JsonToAscii(TJson{{"result", GroupFriend(Scope).InitUserFriend(JsonText(O, "fuserid"))}});
}
