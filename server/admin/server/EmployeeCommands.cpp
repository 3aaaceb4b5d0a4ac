// Handlers of the employee commands.
#include "DataManagerServer.h"

namespace {
// Shared by add and edit, so both read the same heads and a new field has to be added just once.
// The ids "userid", "eid" and "dept" are left to the callers, since the two commands need
// different ones.
TEmployeeFields Fields(const TAdminCall& c) {
  TEmployeeFields f;
  f.username = c.Text("username");
  f.password = c.Text("password");
  f.workcode = c.Text("workcode");
  f.realname = c.Text("realname");
  f.sex = c.Text("sex");
  f.birthday = c.Text("birthday");
  f.duty = c.Text("duty");
  f.email = c.Text("email");
  f.mobile = c.Text("mobile");
  f.telphone = c.Text("telphone");
  f.fax = c.Text("fax");
  return f;
}
}  // namespace

// Turns the two expected exceptions into the "result" text itself, so they never reach Dispatch
// and its log lines are not written for them. Anything else still goes up to Dispatch.
TRef<TIMPacket> TDataManagerServer::OnEmployeeAdd(TAdminCall& c) {
  std::string result;
  try {
    result = FCentre.Employee(c.Scope).EmployeeAdd(Fields(c), c.Text("eid"), c.Text("dept"), c.Text("ps"));
  } catch (const EAdminError& e) {
    result = e.what();
  } catch (const EDbError& e) {
    // Prefers the database server's message, and uses the exception's own text if that is empty.
    result = e.ServerMessage().empty() ? e.what() : e.ServerMessage();
  }
  return MakeEAnswer(c.Request, result);
}

TRef<TIMPacket> TDataManagerServer::OnEmployeeEdit(TAdminCall& c) {
  std::string result;
  try {
    result = FCentre.Employee(c.Scope).EmployeeEdit(c.Text("userid"), Fields(c));
  } catch (const EAdminError& e) {
    result = e.what();
  } catch (const EDbError&) {
    // Unlike OnEmployeeAdd, a database error gives one fixed word here; its details are neither
    // sent nor logged by this handler.
    result = "失败";
  }
  return MakeEAnswer(c.Request, result);
}

TRef<TIMPacket> TDataManagerServer::OnEmployeeDeleteByID(TAdminCall& c) {
  return MakeEAnswer(
      c.Request, FCentre.Employee(c.Scope).EmployeeDeleteByID(c.Text("userid"), c.Text("eid"), c.Text("dept"), c.Text("tag")));
}

TRef<TIMPacket> TDataManagerServer::OnGetEmployeeInfo(TAdminCall& c) {
  return MakeStreamResponse(c.Request, FCentre.Employee(c.Scope).GetEmployeeInfo(c.Text("eid"), c.Text("dept")));
}

TRef<TIMPacket> TDataManagerServer::OnGetEmployeeInfoStream(TAdminCall& c) {
  return MakeStreamResponse(c.Request, FCentre.Employee(c.Scope).GetEmployeeInfoStream(c.Text("eid"), c.Text("dept")));
}

// "userid" is read as a number here and in OnGetEmployeeNameByID, while the edit and delete
// commands pass it as text.
TRef<TIMPacket> TDataManagerServer::OnGetEmployeeInfoByID(TAdminCall& c) {
  return MakeStreamResponse(c.Request, FCentre.Employee(c.Scope).GetEmployeeInfoByID(c.Int("userid")));
}

// The N form returns just the session and "result", so the request's other heads are not echoed.
TRef<TIMPacket> TDataManagerServer::OnGetEmployeeNameByID(TAdminCall& c) {
  return MakeNAnswer(c.Request, FCentre.Employee(c.Scope).GetEmployeeNameByID(c.Int("userid")));
}

// "eid" goes on as a number here and in OngetusersStream, but as text in OnGetEmployeeInfo.
TRef<TIMPacket> TDataManagerServer::Ongetusers(TAdminCall& c) {
  return MakeStreamResponse(c.Request, FCentre.Employee(c.Scope).getusers(c.Int("eid"), c.Text("dept")));
}

TRef<TIMPacket> TDataManagerServer::OngetusersStream(TAdminCall& c) {
  return MakeStreamResponse(c.Request, FCentre.Employee(c.Scope).getusersStream(c.Int("eid"), c.Text("dept")));
}

// CompanyHeadsAllowed has checked both "eid" and "neweid", so a manager of one company cannot name
// another one as source or target. All seven arguments are text, so the compiler will not notice a
// changed order.
TRef<TIMPacket> TDataManagerServer::OnEmpInDepts(TAdminCall& c) {
  return MakeEAnswer(c.Request,
                     FCentre.Employee(c.Scope).EmpInDeptsinfo(c.Text("eid"), c.Text("userid"), c.Text("dept"), c.Text("sort"),
                                                              c.Text("tag"), c.Text("newdept"), c.Text("neweid")));
}

TRef<TIMPacket> TDataManagerServer::OnEmpUserNameCheck(TAdminCall& c) {
  return MakeEAnswer(c.Request, FCentre.Employee(c.Scope).EmpUserNameCheck(c.Text("username"), c.Text("eid")));
}

TRef<TIMPacket> TDataManagerServer::OnGetEmpInDeptPowerid(TAdminCall& c) {
  return MakeEAnswer(c.Request, FCentre.Employee(c.Scope).GetEmpInDeptPowerid(c.Text("userid"), c.Text("dept"), c.Text("eid")));
}

// "dept" comes before "eid" here, the reverse of OnEmployeeDeleteByID.
TRef<TIMPacket> TDataManagerServer::OnSetUserPowerID(TAdminCall& c) {
  return MakeNAnswer(
      c.Request, FCentre.Employee(c.Scope).SetUserPowerID(c.Text("userid"), c.Text("dept"), c.Text("eid"), c.Text("powerid")));
}

// Both "password" and "ps" are secret heads, and the N form keeps them out of the answer because
// it does not echo the request's heads.
TRef<TIMPacket> TDataManagerServer::Onsetuserpassword(TAdminCall& c) {
  return MakeNAnswer(c.Request, FCentre.Employee(c.Scope).setuserpassword(c.Text("userid"), c.Text("password"), c.Text("ps")));
}
