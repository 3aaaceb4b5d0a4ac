// Handlers of the view and multi-domain commands.
#include "DataManagerServer.h"

// The "json" text is handed on unparsed, and the view unit's result goes back as an N answer.
TRef<TIMPacket> TDataManagerServer::Onviewhandle(TAdminCall& c) {
  return MakeNAnswer(c.Request, FCentre.View(c.Scope).view_handle(c.Text("json")));
}

TRef<TIMPacket> TDataManagerServer::Onviewlist(TAdminCall& c) {
  return MakeStreamResponse(c.Request, FCentre.View(c.Scope).viewlist(c.Int("eid")));
}

TRef<TIMPacket> TDataManagerServer::Onviewinfo(TAdminCall& c) {
  return MakeStreamResponse(c.Request, FCentre.View(c.Scope).viewinfo(c.Int("viewid")));
}

TRef<TIMPacket> TDataManagerServer::OnMuitiDomainEx(TAdminCall& c) {
  return MakeEAnswer(c.Request, FCentre.View(c.Scope).MuitiDomainEx(c.Text("json")));
}

// Takes only the scope from the call, and like OnMuitiDomainEx gives an E answer, where the view
// getters above give a stream.
TRef<TIMPacket> TDataManagerServer::OnGetMuitiDomainEx(TAdminCall& c) {
  return MakeEAnswer(c.Request, FCentre.View(c.Scope).GetMuitiDomainEx());
}
