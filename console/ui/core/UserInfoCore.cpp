/*
 * Turns the user page's actions into server requests, and the answers into cache changes and
 * events. The free functions build requests and read answers without touching state; TUserInfoCore
 * sends them on the queue and, from its constructor on, receives the answers by request state.
 * What a handler needs later travels in the request's session, because the user shown may have
 * changed by the time the answer comes. A save with a changed login name takes two rounds: Save
 * sends the name check and stops, and the listener to NameFree has to call Edit to send the page.
 */
#include "console/ui/core/UserInfoCore.h"

#include <charconv>

#include "base/TextUtils.h"
#include "console/net/ConsoleHeads.h"
#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/OrgModel.h"
#include "console/ui/core/Record.h"
#include "console/ui/core/StateDispatcher.h"

namespace corlane {

namespace {
std::string Result(TIMPacket* Packet) { return JsonText(Packet->Heads(), "result"); }

/// The "Request-Session" a request carried.
TJson Session(TIMPacket* Request) {
  const TJson& h = Request->Heads();
  auto it = h.find("Request-Session");
  // An empty object stands in for a missing or malformed session, so the handlers can look up keys
  // without checking first.
  return it != h.end() && it->is_object() ? *it : TJson::object();
}
}  // namespace

TRequest UserDeptsRequest(int32_t Eid, int32_t UserId) {
  // The three "EmpInDepts" requests differ by "tag": "0" asks for the list, "1" adds, "2" removes.
  // The session stays empty here because the handler reads nothing but the answer's "result".
  return {"EmpInDepts", {{"eid", std::to_string(Eid)}, {"userid", std::to_string(UserId)}, {"tag", "0"}}, usUserDepts, {}, {}};
}

TRequest AddDeptRequest(int32_t Eid, int32_t UserId, const std::string& FromBm, const std::string& NewBm, const std::string& Sort,
                        const std::string& Path) {
  // "bm" names the record OnAddDept copies from and "path" is handed on to DeptAdded; both go only
  // into the session. The ids are text in the heads but numbers in the session, where JsonInt
  // reads them back.
  return {"EmpInDepts",
          {{"eid", std::to_string(Eid)}, {"userid", std::to_string(UserId)}, {"dept", NewBm}, {"sort", Sort}, {"tag", "1"}},
          usAddDept,
          {{"bm", FromBm}, {"newbm", NewBm}, {"userid", UserId}, {"eid", Eid}, {"path", Path}},
          {}};
}

TRequest DelDeptRequest(int32_t Eid, int32_t UserId, const std::string& Bm) {
  return {"EmpInDepts",
          {{"eid", std::to_string(Eid)}, {"userid", std::to_string(UserId)}, {"dept", Bm}, {"tag", "2"}},
          usDelDept,
          {{"bm", Bm}, {"userid", UserId}, {"eid", Eid}},
          {}};
}

TRequest NameCheckRequest(const std::string& UserName, int32_t Eid) {
  // "username" is also read back from this request's heads to word the refusal when the name is
  // taken.
  return {"EmpUserNameCheck", {{"username", UserName}, {"eid", Eid}}, usNameCheck, {}, {}};
}

TRequest EmployeeEditRequest(int32_t UserId, int32_t Eid, const TUserPageValues& V, int32_t Ref) {
  // Emptied fields go as "" (the server empties them); "null" would keep the stored value.
  return {"EmployeeEdit",
          {{"userid", std::to_string(UserId)},
           {"username", V.username},
           {"password", "null"},
           {"workcode", "null"},
           {"eid", std::to_string(Eid)},
           {"dept", "null"},
           {"realname", V.realname},
           {"sex", V.sex},
           {"birthday", "null"},
           {"duty", V.duty},
           {"email", V.mail},
           {"mobile", V.mobile},
           {"telphone", V.telphone},
           {"fax", V.fax},
           {"key", "1"}},
          usEmployeeEdit,
          {{"SessionID", Ref}, {"page", UserPageSession(V)}},
          {}};
}

TRequest PowerRequest(int32_t UserId, const std::string& DeptId, int32_t Eid, const std::string& Power, const TUserPageValues& V,
                      int32_t Ref) {
  // Power goes to the server as typed, but on success the cache takes V.powerid, so the page
  // passed has to hold the same number.
  return {"SetUserPowerID",
          {{"userid", std::to_string(UserId)}, {"dept", DeptId}, {"eid", std::to_string(Eid)}, {"powerid", Power}},
          usPowerID,
          {{"SessionID", Ref}, {"page", UserPageSession(V)}},
          {}};
}

std::optional<std::vector<std::string>> ParseUserDepts(const std::string& Result) {
  const std::string ids = TrimString(Result);
  // Blank text gives nullopt rather than an empty list; "3,7" gives "3" and "7", in the answer's
  // order.
  if (ids.empty()) return std::nullopt;
  std::vector<std::string> out;
  for (const std::string& id : DelimitedToStringList(",", ids)) out.push_back(id);
  return out;
}

bool NameTaken(const TJson& AnswerHeads) {
  if (!AnswerHeads.is_object()) return false;
  auto it = AnswerHeads.find("result");
  // Without a "result" the name counts as free; the edit that follows still has to pass on its own
  // answer.
  return it != AnswerHeads.end() && (it->is_boolean() ? it->get<bool>() : JsonToText(*it) == "true");
}

std::optional<std::pair<TUserRefusal, std::string>> CheckUserPage(const TUserPageValues& V) {
  // The first failure is the one reported: with both names empty only the login name is refused.
  // Nothing is trimmed here, so the values have to arrive trimmed.
  if (V.username.empty()) return std::make_pair(TUserRefusal::UserName, std::string("登录名不能为空！"));
  if (V.realname.empty()) return std::make_pair(TUserRefusal::RealName, std::string("姓名不能为空！"));
  return std::nullopt;
}

// The handlers capture this and are not unregistered here, so the object has to outlive their use
// by the dispatcher. The events are called without a test for an empty function, so each of them
// has to be set.
TUserInfoCore::TUserInfoCore(TOrgModel& Model, TRequestQueue& Queue, TStateDispatcher& Dispatcher, TEvents Events)
    : FModel(Model), FQueue(Queue), FEvents(std::move(Events)) {
  Dispatcher.Register(usAddDept, [this](TIMPacket* p, TIMPacket* r) { OnAddDept(p, r); });
  Dispatcher.Register(usDelDept, [this](TIMPacket* p, TIMPacket* r) { OnDelDept(p, r); });
  Dispatcher.Register(usNameCheck, [this](TIMPacket* p, TIMPacket* r) {
    if (!NameTaken(p->Heads())) {
      FEvents.NameFree();
      return;
    }
    // No record is passed, because the name check's request carries no reference to one.
    FEvents.Refused(TUserRefusal::NameTaken,
                    "登录名:'" + JsonText(r->Heads(), "username") + "' 已经存在，系统不允许相同的用户存在！", nullptr);
  });
  Dispatcher.Register(usEmployeeEdit, [this](TIMPacket* p, TIMPacket* r) { OnEmployeeEdit(p, r); });
  Dispatcher.Register(usUserDepts, [this](TIMPacket* p, TIMPacket*) { FEvents.Depts(ParseUserDepts(Result(p))); });
  Dispatcher.Register(usPowerID, [this](TIMPacket* p, TIMPacket* r) { OnPower(p, r); });
}

void TUserInfoCore::AskDepts(const TEmployee& Emp) { FQueue.Send(UserDeptsRequest(Emp.companyid, Emp.userid)); }

void TUserInfoCore::AddDept(const std::string& Bm, const std::string& Sort, const std::string& Path) {
  // CurrDeptID is fixed into the request now as the department to copy from, so selecting another
  // one before the answer does not change the source.
  FQueue.Send(AddDeptRequest(CurrCompanyID, CurrUserID, CurrDeptID, Bm, Sort, Path));
}

void TUserInfoCore::RemoveDept(const std::string& Bm) { FQueue.Send(DelDeptRequest(CurrCompanyID, CurrUserID, Bm)); }

void TUserInfoCore::Save(TEmployee& Emp, const TUserPageValues& V) {
  if (auto refusal = CheckUserPage(V)) {
    FEvents.Refused(refusal->first, refusal->second, &Emp);
    return;
  }
  // Only the stored name is trimmed: "li " stored and "li" on the page count as unchanged and go
  // straight to Edit. V is not kept for the time after the name check.
  if (V.username != TrimString(CurrUserLoginName)) {
    FQueue.Send(NameCheckRequest(V.username, CurrCompanyID));
    return;
  }
  Edit(Emp, V);
}

void TUserInfoCore::Edit(TEmployee& Emp, const TUserPageValues& V) {
  // The record goes as a reference, not a pointer: it may be freed before the answer, and
  // RecordByRef then gives nil.
  FQueue.Send(EmployeeEditRequest(CurrUserID, CurrCompanyID, V, Emp.Ref()));
}

void TUserInfoCore::SetPower(TEmployee& Emp, const std::string& Power, const TUserPageValues& V) {
  const std::string text = TrimString(Power);
  int32_t weight = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), weight);
  // The whole trimmed text has to be one int32 number: "12a" stops early, "+5" and an out-of-range
  // value fail in from_chars, and all of these are dropped without an event. " 20 " reads as 20
  // and sends nothing when Emp already has 20.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || Emp.powerid == weight) return;
  FQueue.Send(PowerRequest(CurrUserID, CurrDeptID, CurrCompanyID, Power, V, Emp.Ref()));
}

void TUserInfoCore::OnAddDept(TIMPacket* Packet, TIMPacket* Request) {
  if (Result(Packet) != "成功") {
    FEvents.Refused(TUserRefusal::AddDept, "添加人员所属部门息失败，所属部门已经存在！ ", nullptr);
    return;
  }
  const TJson s = Session(Request);
  const int32_t eid = JsonInt(s, "eid"), userid = JsonInt(s, "userid");
  const std::string newbm = JsonText(s, "newbm");
  FEvents.DeptAdded(userid, newbm, JsonText(s, "path"));
  // The source is the user's record in the department named when the request was sent. When that
  // record is gone the cache gets no copy, though DeptAdded has been raised.
  if (const TEmployee* from = FModel.Employee(eid, JsonText(s, "bm"), userid)) FModel.CopyEmployee(*from, eid, newbm);
}

void TUserInfoCore::OnDelDept(TIMPacket* Packet, TIMPacket* Request) {
  if (Result(Packet) != "成功") {
    FEvents.Refused(TUserRefusal::DelDept, "删除人员所属部门失败!", nullptr);
    return;
  }
  const TJson s = Session(Request);
  const int32_t userid = JsonInt(s, "userid");
  const std::string bm = JsonText(s, "bm");
  FEvents.DeptRemoved(userid, bm);
  // A record that has left the cache meanwhile needs no removal; DeptRemoved has been raised all
  // the same.
  if (TEmployee* e = FModel.Employee(JsonInt(s, "eid"), bm, userid)) FModel.RemoveEmployee(e);
}

void TUserInfoCore::OnEmployeeEdit(TIMPacket* Packet, TIMPacket* Request) {
  const std::string result = Result(Packet);
  TEmployee* e = RecordByRef<TEmployee>(GetRequestSessionInt(Request->Heads(), "SessionID"));
  if (result != "成功") {
    FEvents.Refused(TUserRefusal::Edit, "人员信息更新失败," + result, e);
    return;
  }
  // Applied before Saved, so the listener sees the new values in e. When the record was freed
  // meanwhile the cache stays as it is, but the save is still reported, with nil.
  if (e) ApplyUserPage(FModel, *e, GetUserPage(Request->Heads()));
  FEvents.Saved(e, "人员信息更新" + result);
}

void TUserInfoCore::OnPower(TIMPacket* Packet, TIMPacket* Request) {
  const std::string result = Result(Packet);
  TEmployee* e = RecordByRef<TEmployee>(GetRequestSessionInt(Request->Heads(), "SessionID"));
  if (result != "成功") {
    FEvents.Refused(TUserRefusal::Power, "人员信息更新失败," + result, e);
    return;
  }
  // Unlike a page save, a weight stored for a freed record raises no event.
  if (!e) return;
  ApplyUserPage(FModel, *e, GetUserPage(Request->Heads()));
  FEvents.PowerSaved(e);
}

}  // namespace corlane
