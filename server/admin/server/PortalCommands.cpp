// Handlers of the portal-entry and message-record commands.
#include "DataManagerServer.h"

// The "web" value, the request's content and the call's scope go to the facade; its result is
// returned as an N answer.
TRef<TIMPacket> TDataManagerServer::OnSetIntegrageteInfo(TAdminCall& c) {
  return MakeNAnswer(c.Request, FCentre.SetIntegrageteInfo(c.Text("web"), c.Content(), c.Scope));
}

TRef<TIMPacket> TDataManagerServer::OnGetIntegragePic(TAdminCall& c) {
  return MakeStreamResponse(c.Request, FCentre.GetIntegragePic(c.Text("web"), c.Scope));
}

TRef<TIMPacket> TDataManagerServer::OnGetIntegragePicFile(TAdminCall& c) {
  return MakeStreamResponse(c.Request, FCentre.GetIntegragePicFile(c.Text("web")));
}

TRef<TIMPacket> TDataManagerServer::OnGetMsnRecrode(TAdminCall& c) {
  return MakeStreamResponse(c.Request, FCentre.Msn(c.Scope).GetMsnRecrode(c.Text("json")));
}

TRef<TIMPacket> TDataManagerServer::OnGetMsnRecCount(TAdminCall& c) {
  const std::optional<int64_t> count = FCentre.Msn(c.Scope).GetMsnRecCount(c.Text("json"));
  // The test is for a value being present, so a count of 0 is still answered as a number; only an
  // empty optional gives the failure text.
  return count ? MakeEAnswer(c.Request, *count) : MakeEAnswer(c.Request, "失败");
}
