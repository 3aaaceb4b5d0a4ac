// Handlers of the facade's own commands: ids, start pages, broadcasts, sub-commands.
#include "DataManagerServer.h"

TRef<TIMPacket> TDataManagerServer::OnDisposePubFun(TAdminCall& c) {
  return MakeEAnswer(c.Request, FCentre.DisposePubFun(c.Text("request"), c.Scope));
}

TRef<TIMPacket> TDataManagerServer::OnPushDataToMap(TAdminCall&) {
  FCentre.PushDataToMap();
  return {};
}

TRef<TIMPacket> TDataManagerServer::OnGetID(TAdminCall& c) {
  // View ids go out in blocks, one per console (see GetViewID).
  if (c.Int("typeid") == 4) return MakeEAnswer(c.Request, FCentre.GetViewID(c.Int("value")));
  return MakeEAnswer(c.Request, FCentre.GetID(c.Int("typeid")));
}

TRef<TIMPacket> TDataManagerServer::OnSetID(TAdminCall& c) {
  // The counters serve every company.
  if (!c.Scope.AllCompanies()) return MakeEAnswer(c.Request, -1);
  return MakeEAnswer(c.Request, FCentre.SetID(c.Int("typeid"), c.Int("value")));
}

TRef<TIMPacket> TDataManagerServer::OnNewPage(TAdminCall& c) {
  TJson heads = c.Heads();
  std::optional<TJson> page = FCentre.NewPage(heads);
  auto answer = MakeJAnswer(c.Request, page ? &*page : nullptr);
  if (heads.contains("state")) answer->Heads()["state"] = heads["state"];
  return answer;
}

TRef<TIMPacket> TDataManagerServer::OnSysMsgBroadCast(TAdminCall& c) {
  TJson state = FCentre.SysMsgBroadCast(c.Heads());
  return MakeJAnswer(c.Request, &state);
}
