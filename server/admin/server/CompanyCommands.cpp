// Handlers of the company commands and the manager login.
#include "DataManagerServer.h"
#include "log/SysLog.h"

// Dispatch runs this command without a session lookup, so c.Scope still has its default value here
// and the company comes from the "CompanyID" head.
TRef<TIMPacket> TDataManagerServer::OnLogIn(TAdminCall& c) {
  const std::string user = c.Text("UserName");
  const int32_t company = c.Int("CompanyID");
  // Only this exact word counts as success. A change to the text that LogIn returns would refuse
  // every manager.
  if (FCentre.Company(c.Scope).LogIn(company, user, c.Text("PassWord")) != "成功") {
    SysLog().LogByTime("[DataManagerServer] LogIn refused, company " + std::to_string(company));
    return MakeResponse(c.Request, -1);
  }
  auto answer = MakeResponse(c.Request, 200);
  // Later requests send this value back in their "Token" head, where Dispatch finds the session
  // and takes the company of the scope from it.
  answer->Heads()["Token"] = FCentre.Sessions().Create(company, user);
  return answer;
}

TRef<TIMPacket> TDataManagerServer::OnEnterPriseAdd(TAdminCall& c) {
  return MakeEAnswer(c.Request, FCentre.Company(c.Scope).EnterPriseAdd(c.Text("name")));
}

TRef<TIMPacket> TDataManagerServer::OnEnterPriseEdit(TAdminCall& c) {
  return MakeEAnswer(c.Request, FCentre.Company(c.Scope).EnterPriseEdit(c.Int("eid"), c.Text("name")));
}

TRef<TIMPacket> TDataManagerServer::OnEnterPriseDelete(TAdminCall& c) {
  return MakeEAnswer(c.Request, FCentre.Company(c.Scope).EnterPriseDelete(c.Int("eid")));
}

TRef<TIMPacket> TDataManagerServer::OnGetEnterPriseID(TAdminCall& c) {
  return MakeEAnswer(c.Request, FCentre.Company(c.Scope).GetEnterPriseID());
}

// "eid" 0 passes CompanyHeadsAllowed for this command, so it can arrive with a one-company scope.
TRef<TIMPacket> TDataManagerServer::OnGetEnterPriseInfo(TAdminCall& c) {
  return MakeStreamResponse(c.Request, FCentre.Company(c.Scope).GetEnterPriseInfo(c.Int("eid")));
}

TRef<TIMPacket> TDataManagerServer::OnSetManagerPassWord(TAdminCall& c) {
  return MakeNAnswer(c.Request, FCentre.Company(c.Scope).SetManagerPassWord(c.Text("json")));
}
