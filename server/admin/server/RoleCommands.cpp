// Handlers of the role, right and role-limit commands.
#include "DataManagerServer.h"

// Up to OnUpdateRoleUser the handlers share one shape: FCentre.Role is asked for with the call's
// scope, one method runs on the call's values, and its result is wrapped as a stream or an N
// answer.
TRef<TIMPacket> TDataManagerServer::Ongetright(TAdminCall& c) {
  return MakeStreamResponse(c.Request, FCentre.Role(c.Scope).getright(c.Text("id")));
}

TRef<TIMPacket> TDataManagerServer::Ongetrole(TAdminCall& c) {
  return MakeStreamResponse(c.Request, FCentre.Role(c.Scope).getrole(c.Text("id")));
}

// The setters pass the "json" text on unparsed and return an N answer, where the getters return a
// stream.
TRef<TIMPacket> TDataManagerServer::Onsetrole(TAdminCall& c) {
  return MakeNAnswer(c.Request, FCentre.Role(c.Scope).setrole(c.Text("json")));
}

TRef<TIMPacket> TDataManagerServer::Ongetrole_right(TAdminCall& c) {
  return MakeStreamResponse(c.Request, FCentre.Role(c.Scope).getrole_right_info(c.Text("id"), c.Text("eid")));
}

TRef<TIMPacket> TDataManagerServer::Onsetrole_right(TAdminCall& c) {
  return MakeNAnswer(c.Request, FCentre.Role(c.Scope).setrole_right_info(c.Text("json")));
}

TRef<TIMPacket> TDataManagerServer::Ongetemp_role(TAdminCall& c) {
  return MakeStreamResponse(c.Request, FCentre.Role(c.Scope).getemp_role(c.Text("userid"), c.Text("eid")));
}

TRef<TIMPacket> TDataManagerServer::Onsetemp_role(TAdminCall& c) {
  return MakeNAnswer(c.Request, FCentre.Role(c.Scope).setemp_role(c.Text("json")));
}

// Does the work of a setter with two inputs: the "json" text and the request's content.
TRef<TIMPacket> TDataManagerServer::Onsetemp_roleStream(TAdminCall& c) {
  return MakeNAnswer(c.Request, FCentre.Role(c.Scope).setemp_roleStream(c.Text("json"), c.Content()));
}

TRef<TIMPacket> TDataManagerServer::Ongetrightsbyroleid(TAdminCall& c) {
  return MakeStreamResponse(c.Request, FCentre.Role(c.Scope).getrightsbyroleid(c.Text("id")));
}

// From here to Ongetroleinfobyright the ids are read as integers; the getters above pass theirs on
// as text.
TRef<TIMPacket> TDataManagerServer::OnGetUsersByRoleIdStream(TAdminCall& c) {
  return MakeStreamResponse(c.Request, FCentre.Role(c.Scope).GetUsersByRoleIdStream(c.Int("id"), c.Int("eid")));
}

TRef<TIMPacket> TDataManagerServer::OnGetUsersByRoleId(TAdminCall& c) {
  return MakeStreamResponse(c.Request, FCentre.Role(c.Scope).GetUsersByRoleId(c.Int("id"), c.Int("eid")));
}

TRef<TIMPacket> TDataManagerServer::Ongetroleinfobyright(TAdminCall& c) {
  return MakeStreamResponse(c.Request, FCentre.Role(c.Scope).getroleinfobyright(c.Int("id"), c.Int("eid")));
}

TRef<TIMPacket> TDataManagerServer::OnUpdateRoleUser(TAdminCall& c) {
  return MakeNAnswer(c.Request, FCentre.Role(c.Scope).UpdateRoleUser(c.Text("json")));
}

// Asks the facade itself, not a role unit, and hands over all the heads. The result stays in a
// local because MakeJAnswer takes its address.
TRef<TIMPacket> TDataManagerServer::OnRoleRightLimit(TAdminCall& c) {
  const TJson answer = FCentre.RoleRightLimit(c.Heads(), c.Scope);
  return MakeJAnswer(c.Request, &answer);
}
