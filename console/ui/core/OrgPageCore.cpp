/*
 * Fetches department members and employee details and writes both into the shared organisation
 * model. For a department the model's load state steers everything: with no state DeptUsers marks
 * it Pending and sends, the answer handler marks it Loaded and adds the rows, and a request
 * without an answer drops the state again. Handlers find their target through the session values
 * sent with the request, so the request builders and the handlers must agree on the names "eid",
 * "bm" and "SessionID".
 */
#include "console/ui/core/OrgPageCore.h"

#include "console/net/ConsoleHeads.h"
#include "console/ui/core/OrgLoad.h"
#include "console/ui/core/OrgModel.h"

namespace corlane {

TRequest DeptUsersRequest(int32_t CompanyId, const std::string& DeptId) {
  return {"GetEmployeeInfoStream", {{"eid", CompanyId}, {"dept", DeptId}}, opDeptUsers, {{"eid", CompanyId}, {"bm", DeptId}}, {}};
}

TRequest UserDetailRequest(int32_t UserId, int32_t Ref) {
  return {"GetEmployeeInfoByID", {{"userid", UserId}}, 0, {{"SessionID", Ref}}, {}};
}

bool ApplyUserDetail(const std::string& Body, TEmployee& E) {
  if (Body.empty()) return false;
  const TJson j = ParseJson(Body);
  if (!j.is_object() || !j.contains("emp") || !j["emp"].is_array()) return false;
  // Each object in the array writes to the same record, so with several the last one wins. An
  // entry without "u" keeps the present userid.
  for (const TJson& u : j["emp"]) {
    if (!u.is_object()) continue;
    E.userid = JsonInt(u, "u", E.userid);
    E.workcode = JsonText(u, "w");
    E.sex = JsonText(u, "sx");
    E.duty = JsonText(u, "dt");
    E.mobile = JsonText(u, "mb");
    E.telphone = JsonText(u, "tp");
    E.fax = JsonText(u, "fx");
    E.mail = JsonText(u, "ml");
  }
  return true;
}

TOrgPageCore::TOrgPageCore(QObject* Owner, TOrgModel& Model, TRequestQueue* Task, TStateDispatcher& Routes, TEvents Events)
    : QObject(Owner),
      FModel(Model),
      FTask(Task),
      FEvents(std::move(Events)),
      IMHttpTask_GetUserDetailInfo(new TRequestQueue(this)) {
  IMHttpTask_GetUserDetailInfo->Routes().RegisterAll([this](TIMPacket* p, TIMPacket* r) {
    // The reference is resolved only now, so a record freed while the request was under way gives
    // null and the answer is dropped.
    if (!p || !r) return;
    // The record is named by the request's session (the answer's copy of it is not needed).
    TEmployee* e = RecordByRef<TEmployee>(GetRequestSessionInt(r->Heads(), "SessionID"));
    if (e && ApplyUserDetail(PacketBody(p), *e) && FEvents.Detail) FEvents.Detail(*e);
  });
  Routes.Register(opDeptUsers, [this](TIMPacket* p, TIMPacket* r) {
    if (!r) return;
    const TJson& s = r->Heads()["Request-Session"];
    const int32_t eid = JsonInt(s, "eid");
    const std::string bm = JsonText(s, "bm");
    // Set before the body is parsed, so a department without users also counts as loaded and later
    // looks are served from the model.
    FModel.SetDeptLoad(DeptKey(eid, bm), TDeptLoad::Loaded);
    std::vector<TEmployee*> rows;
    for (const TEmpItem& item : ParseEmployeeStream(PacketBody(p))) {
      // A user the model already holds under this department keeps that record; AddDeptEmployee
      // runs only for an unknown id, which avoids a second record for the same user.
      TEmployee* e = FModel.Employee(eid, bm, item.id);
      rows.push_back(e ? e : AddDeptEmployee(FModel, eid, bm, item));
    }
    if (FEvents.DeptUsers) FEvents.DeptUsers(eid, bm, rows);
  });
  Routes.RegisterNoAnswer(opDeptUsers, [this](TIMPacket* r) {
    const TJson& s = r->Heads()["Request-Session"];
    FModel.ForgetDeptLoad(DeptKey(JsonInt(s, "eid"), JsonText(s, "bm")), true);
  });
}

TOrgPageCore::~TOrgPageCore() = default;

std::optional<std::vector<TEmployee*>> TOrgPageCore::DeptUsers(int32_t CompanyId, const std::string& DeptId) {
  const std::string key = DeptKey(CompanyId, DeptId);
  const std::optional<TDeptLoad> load = FModel.DeptLoad(key);
  if (!load) {
    // Marked before sending, so another look before the answer finds Pending and sends no second
    // request.
    FModel.SetDeptLoad(key, TDeptLoad::Pending);
    FTask->Send(DeptUsersRequest(CompanyId, DeptId));
    return std::nullopt;
  }
  if (*load == TDeptLoad::Pending) return std::nullopt;  // its answer fills the list
  std::vector<TEmployee*> rows;
  for (TEmployee* e : FModel.EmpList)
    if (e->companyid == CompanyId && e->deptid == DeptId) rows.push_back(e);
  return rows;
}

void TOrgPageCore::AskDetail(const TEmployee& Row) {
  // Row only supplies the key: the reference sent is that of the record in EmpHash, and a row
  // missing there sends nothing.
  auto it = FModel.EmpHash.find(EmpKey(Row.companyid, Row.deptid, Row.userid));
  if (it == FModel.EmpHash.end()) return;
  IMHttpTask_GetUserDetailInfo->Send(UserDetailRequest(Row.userid, it->second->Ref()));
}

}  // namespace corlane
