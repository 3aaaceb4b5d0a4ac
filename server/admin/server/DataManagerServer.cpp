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
  RegisterCommands();
}

TDataManagerServer::~TDataManagerServer() {
  Stop();
  FGate->Shut();
  FEngine.reset();
}

void TDataManagerServer::Add(const char* Name, TAnswerKind Kind, THandler Handler) {
  if (FIndex.count(Name)) RaiseError(std::string("TIMServerPacketDisptachor RegisterProcess Error Cmd:") + Name);
  FIndex[Name] = FCommands.size();
  FCommands.push_back({Name, Kind, Handler});
}

void TDataManagerServer::RegisterCommands() {
  using K = TAnswerKind;
  using S = TDataManagerServer;
  Add("LogIn", K::L, &S::OnLogIn);
  Add("EnterPriseAdd", K::E, &S::OnEnterPriseAdd);
  Add("EnterPriseEdit", K::E, &S::OnEnterPriseEdit);
  Add("EnterPriseDelete", K::E, &S::OnEnterPriseDelete);
  Add("GetEnterPriseID", K::E, &S::OnGetEnterPriseID);
  Add("GetEnterPriseInfo", K::S, &S::OnGetEnterPriseInfo);
  Add("DepartmentAdd", K::E, &S::OnDepartmentAdd);
  Add("DepartmentEdit", K::E, &S::OnDepartmentEdit);
  Add("DepartMentDelete", K::E, &S::OnDepartMentDelete);
  Add("GetDepartmentInfo", K::E, &S::OnGetDepartmentInfo);
  Add("GetDepartmentInfoStream", K::S, &S::OnGetDepartmentInfoStream);
  Add("DepartmentSort", K::E, &S::OnDepartmentSort);
  Add("DepartmentIdUpdate", K::E, &S::OnDepartmentIdUpdate);
  Add("DepartmentIdDelete", K::E, &S::OnDepartmentIdDelete);
  Add("DeptEmpByUserListDelete", K::E, &S::OnDeptEmpByUserListDelete);
  Add("EmployeeAdd", K::E, &S::OnEmployeeAdd);
  Add("EmployeeEdit", K::E, &S::OnEmployeeEdit);
  Add("EmployeeDeleteByID", K::E, &S::OnEmployeeDeleteByID);
  Add("GetEmployeeInfo", K::S, &S::OnGetEmployeeInfo);
  Add("GetEmployeeInfoStream", K::S, &S::OnGetEmployeeInfoStream);
  Add("GetEmployeeInfoByID", K::S, &S::OnGetEmployeeInfoByID);
  Add("GetEmployeeNameByID", K::N, &S::OnGetEmployeeNameByID);
  Add("getusers", K::S, &S::Ongetusers);
  Add("getusersStream", K::S, &S::OngetusersStream);
  Add("EmpInDepts", K::E, &S::OnEmpInDepts);
  Add("EmpUserNameCheck", K::E, &S::OnEmpUserNameCheck);
  Add("GetEmpInDeptPowerid", K::E, &S::OnGetEmpInDeptPowerid);
  Add("SetUserPowerID", K::N, &S::OnSetUserPowerID);
  Add("setuserpassword", K::N, &S::Onsetuserpassword);
  Add("viewhandle", K::N, &S::Onviewhandle);
  Add("viewlist", K::S, &S::Onviewlist);
  Add("viewinfo", K::S, &S::Onviewinfo);
  Add("getright", K::S, &S::Ongetright);
  Add("getrole", K::S, &S::Ongetrole);
  Add("setrole", K::N, &S::Onsetrole);
  Add("getrole_right", K::S, &S::Ongetrole_right);
  Add("setrole_right", K::N, &S::Onsetrole_right);
  Add("getemp_role", K::S, &S::Ongetemp_role);
  Add("setemp_role", K::N, &S::Onsetemp_role);
  Add("setemp_roleStream", K::N, &S::Onsetemp_roleStream);
  Add("getrightsbyroleid", K::S, &S::Ongetrightsbyroleid);
  Add("GetUsersByRoleIdStream", K::S, &S::OnGetUsersByRoleIdStream);
  Add("GetUsersByRoleId", K::S, &S::OnGetUsersByRoleId);
  Add("getroleinfobyright", K::S, &S::Ongetroleinfobyright);
  Add("UpdateRoleUser", K::N, &S::OnUpdateRoleUser);
  Add("GetViewsDetail", K::S, &S::OnGetViewsDetail);
  Add("GetDeptEmployee", K::E, &S::OnGetDeptEmployee);
  Add("SetIntegrageteInfo", K::N, &S::OnSetIntegrageteInfo);
  Add("GetIntegragePic", K::S, &S::OnGetIntegragePic);
  Add("GetIntegragePicFile", K::S, &S::OnGetIntegragePicFile);
  Add("SetManagerPassWord", K::N, &S::OnSetManagerPassWord);
  Add("GetMsnRecrode", K::S, &S::OnGetMsnRecrode);
  Add("GetMsnRecCount", K::E, &S::OnGetMsnRecCount);
  Add("MuitiDomainEx", K::E, &S::OnMuitiDomainEx);
  Add("GetMuitiDomainEx", K::E, &S::OnGetMuitiDomainEx);
  Add("DisposePubFun", K::E, &S::OnDisposePubFun);
  Add("PushDataToMap", K::None, &S::OnPushDataToMap);
  Add("GetID", K::E, &S::OnGetID);
  Add("SetID", K::E, &S::OnSetID);
  Add("NewPage", K::J, &S::OnNewPage);
  Add("RoleRightLimit", K::J, &S::OnRoleRightLimit);
  Add("SysMsgBroadCast", K::J, &S::OnSysMsgBroadCast);
}

const TDataManagerServer::TCommand* TDataManagerServer::FindCommand(const std::string& Name) const {
  auto it = FIndex.find(Name);
  return it == FIndex.end() ? nullptr : &FCommands[it->second];
}

bool TDataManagerServer::CompanyHeadsAllowed(const TCommand& Cmd, const TAdminCall& Call) const {
  if (Call.Scope.AllCompanies()) return true;
  for (const char* name : {"eid", "companyid", "neweid"}) {
    auto it = Call.Heads().find(name);
    if (it == Call.Heads().end() || it->is_null()) continue;
    const std::string text = JsonToText(*it);
    if (text.empty()) continue;
    const int32_t v = JsonToInt(*it);
    if (text == std::to_string(Call.Scope.CompanyId)) continue;
    // A list of every company answers the manager's own company only; the role pages
    // send "eid" 0 with commands that do not read it.
    if (v == 0 && text == "0" && (Cmd.Name == "GetEnterPriseInfo" || (std::string_view(name) == "eid" && !ReadsEid(Cmd.Name))))
      continue;
    return false;
  }
  return true;
}

TRef<TIMPacket> TDataManagerServer::Dispatch(TIMPacket* Request, int32_t MaxInflated, bool* Broken) {
  const TCommand* cmd = Request ? FindCommand(Request->Cmd()) : nullptr;
  if (!cmd) {
    SysLog().LogByTime("[DataManagerServer] unknown command: " + (Request ? SafeLogText(Request->Cmd(), 64) : ""));
    return {};
  }
  TAdminCall call;
  call.Request = Request;
  try {
    if (cmd->Name != "LogIn") {
      // Refused before its content is looked at: a request without a token costs no inflating.
      auto session = FCentre.Sessions().Find(call.Text("Token"));
      if (!session) {
        TRef<TIMPacket> refusal = MakeRefusal(cmd->Kind, Request, kNotLoggedIn);
        // "ResponseNo" -1 alone is also the company rule's refusal: say which one this is.
        if (refusal && (cmd->Kind == TAnswerKind::S || cmd->Kind == TAnswerKind::L)) refusal->Heads()["result"] = kNotLoggedIn;
        return refusal;
      }
      call.Scope.CompanyId = session->CompanyId;
      if (!CompanyHeadsAllowed(*cmd, call)) return MakeRefusal(cmd->Kind, Request, kNoRightText);
    }
    if (!Request->CompressCheckWhenRead(MaxInflated)) {
      SysLog().LogByTime("[DataManagerServer] " + cmd->Name + " content does not inflate within " + std::to_string(MaxInflated) +
                         " bytes");
      if (Broken) *Broken = true;
      return {};
    }
    if (!cmd->Handler) return MakeRefusal(cmd->Kind, Request, kNotBuilt);
    return (this->*cmd->Handler)(call);
  } catch (const EAdminError& e) {
    SysLog().LogByTime("[DataManagerServer] " + cmd->Name + " refused: " + e.what());
    return MakeRefusal(cmd->Kind, Request, e.what());
  } catch (const EDbError& e) {
    // The server's message may quote values: it goes to the console, never to the log.
    SysLog().LogByTime("[DataManagerServer] " + cmd->Name + " failed: " + e.what());
    return MakeRefusal(cmd->Kind, Request, e.ServerMessage().empty() ? e.what() : e.ServerMessage());
  } catch (const std::exception& e) {
    SysLog().LogByTime("[DataManagerServer] " + cmd->Name + " error: " + e.what());
    return MakeRefusal(cmd->Kind, Request, e.what());
  }
}
