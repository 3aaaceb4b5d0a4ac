/*
 * Maps command names to an answer kind and a handler, and carries one request from lookup to
 * answer. Dispatch finds the table row, checks the token and the company heads of everything but
 * "LogIn", inflates the content and then calls the handler through its member pointer. The company
 * found in the session becomes the call's scope, which handlers pass on to the data classes. A
 * standard exception raised after the lookup becomes a refusal in the row's answer kind, so that
 * kind has to match what the console expects from the handler.
 */
#include "DataManagerServer.h"

#include "db/DbTypes.h"
#include "log/SafeLogText.h"
#include "log/SysLog.h"

namespace {
constexpr const char* kNotLoggedIn = "未登录";
constexpr const char* kNotBuilt = "未实现";

/// The commands whose "eid" head names a company (the others ignore it).
bool ReadsEid(const std::string& Cmd) { return Cmd != "getrole" && Cmd != "setrole" && Cmd != "getrightsbyroleid"; }
}  // namespace

TDataManagerServer::TDataManagerServer(TDbProvideCeneterServer& Centre)
    : FCentre(Centre), FGate(TOwnerGate<TDataManagerServer>::Create(*this)) {
  // The table is a function-local static built on the first call. Touching it here moves that
  // work, and its exception, from the first request to start-up.
  CommandTable();  // a repeated command raises here
}

TDataManagerServer::~TDataManagerServer() {
  Stop();
  // Stop returns at once if Run was never called, so the gate is shut here as well; after a real
  // Stop this is a second call.
  FGate->Shut();
  // Members are destroyed in reverse order of declaration, which would take the acceptor and the
  // pool before the engine. The reset ends the engine first, while those members still exist.
  FEngine.reset();
}

const TDataManagerServer::TCommandList& TDataManagerServer::CommandTable() {
  using K = TAnswerKind;
  using S = TDataManagerServer;
  // Initialised once even if several threads arrive together and const afterwards, so handler
  // threads share it without a lock. The kind in a row shapes refusals only; a normal answer gets
  // its shape from the handler, so both must be changed together.
  static const TCommandList table(
      {
          {"LogIn", K::L, &S::OnLogIn},
          {"EnterPriseAdd", K::E, &S::OnEnterPriseAdd},
          {"EnterPriseEdit", K::E, &S::OnEnterPriseEdit},
          {"EnterPriseDelete", K::E, &S::OnEnterPriseDelete},
          {"GetEnterPriseID", K::E, &S::OnGetEnterPriseID},
          {"GetEnterPriseInfo", K::S, &S::OnGetEnterPriseInfo},
          {"DepartmentAdd", K::E, &S::OnDepartmentAdd},
          {"DepartmentEdit", K::E, &S::OnDepartmentEdit},
          {"DepartMentDelete", K::E, &S::OnDepartMentDelete},
          {"GetDepartmentInfo", K::E, &S::OnGetDepartmentInfo},
          {"GetDepartmentInfoStream", K::S, &S::OnGetDepartmentInfoStream},
          {"DepartmentSort", K::E, &S::OnDepartmentSort},
          {"DepartmentIdUpdate", K::E, &S::OnDepartmentIdUpdate},
          {"DepartmentIdDelete", K::E, &S::OnDepartmentIdDelete},
          {"DeptEmpByUserListDelete", K::E, &S::OnDeptEmpByUserListDelete},
          {"EmployeeAdd", K::E, &S::OnEmployeeAdd},
          {"EmployeeEdit", K::E, &S::OnEmployeeEdit},
          {"EmployeeDeleteByID", K::E, &S::OnEmployeeDeleteByID},
          {"GetEmployeeInfo", K::S, &S::OnGetEmployeeInfo},
          {"GetEmployeeInfoStream", K::S, &S::OnGetEmployeeInfoStream},
          {"GetEmployeeInfoByID", K::S, &S::OnGetEmployeeInfoByID},
          {"GetEmployeeNameByID", K::N, &S::OnGetEmployeeNameByID},
          {"getusers", K::S, &S::Ongetusers},
          {"getusersStream", K::S, &S::OngetusersStream},
          {"EmpInDepts", K::E, &S::OnEmpInDepts},
          {"EmpUserNameCheck", K::E, &S::OnEmpUserNameCheck},
          {"GetEmpInDeptPowerid", K::E, &S::OnGetEmpInDeptPowerid},
          {"SetUserPowerID", K::N, &S::OnSetUserPowerID},
          {"setuserpassword", K::N, &S::Onsetuserpassword},
          {"viewhandle", K::N, &S::Onviewhandle},
          {"viewlist", K::S, &S::Onviewlist},
          {"viewinfo", K::S, &S::Onviewinfo},
          {"getright", K::S, &S::Ongetright},
          {"getrole", K::S, &S::Ongetrole},
          {"setrole", K::N, &S::Onsetrole},
          {"getrole_right", K::S, &S::Ongetrole_right},
          {"setrole_right", K::N, &S::Onsetrole_right},
          {"getemp_role", K::S, &S::Ongetemp_role},
          {"setemp_role", K::N, &S::Onsetemp_role},
          {"setemp_roleStream", K::N, &S::Onsetemp_roleStream},
          {"getrightsbyroleid", K::S, &S::Ongetrightsbyroleid},
          {"GetUsersByRoleIdStream", K::S, &S::OnGetUsersByRoleIdStream},
          {"GetUsersByRoleId", K::S, &S::OnGetUsersByRoleId},
          {"getroleinfobyright", K::S, &S::Ongetroleinfobyright},
          {"UpdateRoleUser", K::N, &S::OnUpdateRoleUser},
          {"GetViewsDetail", K::S, &S::OnGetViewsDetail},
          {"GetDeptEmployee", K::E, &S::OnGetDeptEmployee},
          {"SetIntegrageteInfo", K::N, &S::OnSetIntegrageteInfo},
          {"GetIntegragePic", K::S, &S::OnGetIntegragePic},
          {"GetIntegragePicFile", K::S, &S::OnGetIntegragePicFile},
          {"SetManagerPassWord", K::N, &S::OnSetManagerPassWord},
          {"GetMsnRecrode", K::S, &S::OnGetMsnRecrode},
          {"GetMsnRecCount", K::E, &S::OnGetMsnRecCount},
          {"MuitiDomainEx", K::E, &S::OnMuitiDomainEx},
          {"GetMuitiDomainEx", K::E, &S::OnGetMuitiDomainEx},
          {"DisposePubFun", K::E, &S::OnDisposePubFun},
          {"PushDataToMap", K::None, &S::OnPushDataToMap},
          {"GetID", K::E, &S::OnGetID},
          {"SetID", K::E, &S::OnSetID},
          {"NewPage", K::J, &S::OnNewPage},
          {"RoleRightLimit", K::J, &S::OnRoleRightLimit},
          {"SysMsgBroadCast", K::J, &S::OnSysMsgBroadCast},
      },
      &S::OnUnknownCommand);
  return table;
}

const TDataManagerServer::TCommand* TDataManagerServer::FindCommand(const std::string& Name) { return CommandTable().Find(Name); }

// Also reached with a null request, hence the test before Cmd is read. The empty result means no
// answer, after which DoImPacket goes on to read the next request of the connection.
TRef<TIMPacket> TDataManagerServer::OnUnknownCommand(TAdminCall& c) {
  SysLog().LogByTime("[DataManagerServer] unknown command: " + (c.Request ? SafeLogText(c.Request->Cmd(), 64) : ""));
  return {};
}

// Looks at all three heads and lets the command through only if none of them names a foreign
// company. The handler still gets the scope, because a command may carry no company head at all.
bool TDataManagerServer::CompanyHeadsAllowed(const TCommand& Cmd, const TAdminCall& Call) const {
  if (Call.Scope.AllCompanies()) return true;
  for (const char* name : {"eid", "companyid", "neweid"}) {
    auto it = Call.Heads().find(name);
    // A head that is missing or null names no company and is passed over, as is one with empty
    // text below.
    if (it == Call.Heads().end() || it->is_null()) continue;
    const std::string text = JsonToText(*it);
    if (text.empty()) continue;
    const int32_t v = JsonToInt(*it);
    // Text is compared, not the number: for company 7 the text "7" passes, while "07" or "7,8"
    // does not, whatever number they convert to.
    if (text == std::to_string(Call.Scope.CompanyId)) continue;
    // A list of every company answers the manager's own company only; the role pages
    // send "eid" 0 with commands that do not read it.
    if (v == 0 && text == "0" && (Cmd.Name == "GetEnterPriseInfo" || (std::string_view(name) == "eid" && !ReadsEid(Cmd.Name))))
      continue;
    // One foreign company is enough to refuse the command, even if the other heads match.
    return false;
  }
  return true;
}

TRef<TIMPacket> TDataManagerServer::Dispatch(TIMPacket* Request, int32_t MaxInflated, bool* Broken) {
  // A null request takes the same path as an unknown name.
  const TCommand* cmd = Request ? FindCommand(Request->Cmd()) : nullptr;
  TAdminCall call;
  call.Request = Request;
  // Without a row there is no answer kind to shape a refusal with, so this comes before the token
  // check and gives no answer, logged in or not.
  if (!cmd) return (this->*CommandTable().Unknown())(call);
  try {
    // "LogIn" is what creates the token, so it skips both the session and the company check; the
    // inflating bound below still applies to it.
    if (cmd->Name != "LogIn") {
      // Refused before its content is looked at: a request without a token costs no inflating.
      auto session = FCentre.Sessions().Find(call.Text("Token"));
      if (!session) {
        // Can be empty for a kind that has no answer, so it is tested before its heads are
        // touched.
        TRef<TIMPacket> refusal = MakeRefusal(cmd->Kind, Request, kNotLoggedIn);
        // "ResponseNo" -1 alone is also the company rule's refusal: say which one this is.
        if (refusal && (cmd->Kind == TAnswerKind::S || cmd->Kind == TAnswerKind::L)) refusal->Heads()["result"] = kNotLoggedIn;
        return refusal;
      }
      // Taken from the session and not from the request. It must be set before
      // CompanyHeadsAllowed, which compares the heads with it.
      call.Scope.CompanyId = session->CompanyId;
      if (!CompanyHeadsAllowed(*cmd, call)) return MakeRefusal(cmd->Kind, Request, kNoRightText);
    }
    // DoImPacket passes the connection's own bound here: 524288 bytes for "LogIn" or a request
    // without a valid token, 16777216 with one. Handlers run only after this step, so they can
    // read the content as plain bytes.
    if (!Request->CompressCheckWhenRead(MaxInflated)) {
      SysLog().LogByTime("[DataManagerServer] " + cmd->Name + " content does not inflate within " + std::to_string(MaxInflated) +
                         " bytes");
      // An empty result alone would look like a command without an answer, and the connection
      // would go on reading. The flag makes DoImPacket close it instead.
      if (Broken) *Broken = true;
      return {};
    }
    // Calling through a null member pointer is undefined behaviour, so a row without a handler is
    // answered here.
    if (!cmd->Handler) return MakeRefusal(cmd->Kind, Request, kNotBuilt);
    return (this->*cmd->Handler)(call);
  } catch (const EAdminError& e) {
    SysLog().LogByTime("[DataManagerServer] " + cmd->Name + " refused: " + e.what());
    return MakeRefusal(cmd->Kind, Request, e.what());
  } catch (const EDbError& e) {
    // The server's message may quote values: it goes to the console, never to the log.
    SysLog().LogByTime("[DataManagerServer] " + cmd->Name + " failed: " + e.what());
    // Falls back to the exception's own text if the database server gave no message, so the
    // refusal does not go out with an empty reason.
    return MakeRefusal(cmd->Kind, Request, e.ServerMessage().empty() ? e.what() : e.ServerMessage());
  } catch (const std::exception& e) {
    SysLog().LogByTime("[DataManagerServer] " + cmd->Name + " error: " + e.what());
    return MakeRefusal(cmd->Kind, Request, e.what());
  }
}
