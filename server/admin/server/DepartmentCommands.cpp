// Handlers of the department commands.
#include "DataManagerServer.h"

TRef<TIMPacket> TDataManagerServer::OnDepartmentAdd(TAdminCall& c) {
  // "superdept" is a department id as text; an object, array, number or null is no parent.
  if (auto it = c.Heads().find("superdept"); it != c.Heads().end() && !it->is_string())
    return MakeEAnswer(c.Request, kNoSuchParentText);
  // A missing "superdept" passes the test above and goes on as c.Text gives it; only a head that
  // is present with another type is refused. The JSON string "12" gets here, the JSON number 12
  // does not.
  return MakeEAnswer(
      c.Request, FCentre.Department(c.Scope).DepartmentAdd(c.Text("dept"), c.Text("name"), c.Text("superdept"), c.Text("eid")));
}

TRef<TIMPacket> TDataManagerServer::OnDepartmentEdit(TAdminCall& c) {
  return MakeEAnswer(
      c.Request, FCentre.Department(c.Scope).DepartmentEdit(c.Text("dept"), c.Text("name"), c.Text("superdept"), c.Text("eid")));
}

TRef<TIMPacket> TDataManagerServer::OnDepartMentDelete(TAdminCall& c) {
  return MakeEAnswer(c.Request, FCentre.Department(c.Scope).DepartMentDelete(c.Text("dept"), c.Text("eid"), c.Text("tag")));
}

// The result travels in the "result" head beside the echoed request heads, whereas
// OnGetDepartmentInfoStream sends its result as content, zipped above 1024 bytes.
TRef<TIMPacket> TDataManagerServer::OnGetDepartmentInfo(TAdminCall& c) {
  return MakeEAnswer(c.Request, FCentre.Department(c.Scope).GetDepartmentInfo(c.Text("eid"), c.Text("dept")));
}

TRef<TIMPacket> TDataManagerServer::OnGetDepartmentInfoStream(TAdminCall& c) {
  return MakeStreamResponse(c.Request, FCentre.Department(c.Scope).GetDepartmentInfoStream(c.Text("eid")));
}

// "tag" is read as a number here, but as text in OnDepartMentDelete.
TRef<TIMPacket> TDataManagerServer::OnDepartmentSort(TAdminCall& c) {
  return MakeEAnswer(c.Request, FCentre.Department(c.Scope).DepartmentSort(c.Text("eid"), c.Text("superdept"), c.Text("deptlist"),
                                                                           c.Int("tag")));
}

// "desdept" goes before "sourdept", here and in OnDepartmentIdDelete. Both are text, so swapping
// them would still compile.
TRef<TIMPacket> TDataManagerServer::OnDepartmentIdUpdate(TAdminCall& c) {
  return MakeEAnswer(c.Request, FCentre.Dept(c.Scope).update_deptid(c.Text("eid"), c.Text("desdept"), c.Text("sourdept")));
}

TRef<TIMPacket> TDataManagerServer::OnDepartmentIdDelete(TAdminCall& c) {
  return MakeEAnswer(c.Request, FCentre.Dept(c.Scope).del_deptid(c.Text("eid"), c.Text("desdept"), c.Text("sourdept")));
}

// The company check in Dispatch does not look into "userlist"; the manager's company reaches this
// deletion through c.Scope.
TRef<TIMPacket> TDataManagerServer::OnDeptEmpByUserListDelete(TAdminCall& c) {
  return MakeEAnswer(c.Request, FCentre.Dept(c.Scope).del_EmpByUserList(c.Text("eid"), c.Text("userlist")));
}
