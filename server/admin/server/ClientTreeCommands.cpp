// Handlers of the client-tree commands: a view's detail and the members of a department.
#include "DataManagerServer.h"

TRef<TIMPacket> TDataManagerServer::OnGetViewsDetail(TAdminCall& c) {
  return MakeStreamResponse(c.Request, FCentre.GroupJson(c.Scope).GetViewsDetail(c.Text("viewid")));
}

TRef<TIMPacket> TDataManagerServer::OnGetDeptEmployee(TAdminCall& c) {
  return MakeEAnswer(c.Request, FCentre.GroupJson(c.Scope).GetDeptEmployee(c.Text("dept"), c.Text("eid"), c.Text("viewid")));
}
