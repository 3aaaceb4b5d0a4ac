/*
 * Turns the typed entries of a new user into two chained requests and files the outcome in the
 * model. Add checks the entries and sends the name check; the dispatcher brings its answer to
 * OnNameCheck, which reads the form and sends the add; OnAdd turns that answer into a company user
 * and member records. Names and departments travel with the requests, so the handlers read them
 * back from Request. The free functions build requests and parse answers without touching the
 * object.
 */
#include "console/ui/core/EmpAddCore.h"

#include "base/DecimalId.h"
#include "base/Digest.h"
#include "base/TextUtils.h"
#include "console/ui/core/OrgLoad.h"
#include "console/ui/core/OrgModel.h"

namespace corlane {

// Checked in the order login name, real name, password, so with several empty entries only the
// first one is reported. The empty result at the end is what makes Ok() true.
TEmpAddCheck CheckEmpAdd(const std::string& UserName, const std::string& RealName, const std::string& Password) {
  if (TrimString(UserName).empty()) return {"登录名不能为空！", efUserName};
  if (TrimString(RealName).empty()) return {"姓名不能为空！", efRealName};
  if (TrimString(Password).empty()) return {"密码不能为空！", efPassword};
  return {};
}

// The trimmed name is stored in the heads, and OnNameCheck takes it from there for the add, so the
// name added is exactly the name that was checked.
TRequest EmpNameCheckRequest(const std::string& UserName, int32_t Eid) {
  return {"EmpUserNameCheck", {{"username", TrimString(UserName)}, {"eid", std::to_string(Eid)}}, eaNameCheck, {}, {}};
}

std::optional<TRequest> EmpAddRequest(const std::string& UserName, int32_t Eid, const TEmpAddForm& Form) {
  std::string depts;
  for (const std::string& bm : Form.Depts) {
    if (bm.empty()) continue;
    // The comma goes only before a later item, so "12", "" and "15" give "12,15".
    if (!depts.empty()) depts += ',';
    depts += bm;
  }
  // Tests the joined text rather than Form.Depts, so a list that holds only empty ids is refused
  // as well.
  if (depts.empty()) return std::nullopt;
  const std::string password = TrimString(Form.Password);
  // OnAdd reads "dept" back from the heads, and login name, real name and mobile from the session
  // part, so the filed records match what was sent.
  return TRequest{"EmployeeAdd",
                  {{"username", UserName},
                   {"password", MD5String(password)},
                   {"eid", std::to_string(Eid)},
                   {"dept", depts},
                   {"realname", Form.RealName},
                   {"mobile", Form.Mobile},
                   {"ps", MimeBase64(password)},
                   {"workcode", ""},
                   {"sex", ""},
                   {"birthday", ""},
                   {"duty", ""},
                   {"email", ""},
                   {"telphone", ""},
                   {"fax", ""}},
                  eaAdd,
                  {{"username", UserName}, {"realname", Form.RealName}, {"mobile", Form.Mobile}},
                  {}};
}

TEmpNameVerdict ParseNameCheck(const TJson& AnswerHeads) {
  // The const operator[] must not be given an absent key, so a missing "result" becomes a null
  // value here and ends as Refused.
  const TJson& result = AnswerHeads.contains("result") ? AnswerHeads["result"] : TJson();
  if (result.is_boolean()) return result.get<bool>() ? TEmpNameVerdict::Taken : TEmpNameVerdict::Free;
  const std::string text = result.is_string() ? LowerCase(result.get<std::string>()) : std::string();
  if (text == "true") return TEmpNameVerdict::Taken;
  if (text == "false") return TEmpNameVerdict::Free;
  return TEmpNameVerdict::Refused;  // another company's data, a failed query
}

std::optional<int32_t> ParseAddedUser(const std::string& Result) {
  const std::optional<int64_t> id = ParseDecimalId(Result);
  // The range is tested before the cast: 2147483648 parses as 64 bits but does not fit the int32_t
  // id.
  if (!id || *id <= 0 || *id > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(*id);
}

std::vector<std::string> SplitIdList(const std::string& List) {
  std::vector<std::string> out;
  size_t from = 0;
  // After a trailing comma from equals the size, where substr still gives an empty item, which is
  // skipped: "a,,b," yields "a" and "b".
  while (from <= List.size()) {
    const size_t comma = List.find(',', from);
    std::string id = List.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    if (!id.empty()) out.push_back(std::move(id));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return out;
}

TEmpAddCore::TEmpAddCore(QObject* Owner, TOrgModel& Model, int32_t CompanyId, TEvents Events)
    : QObject(Owner), FModel(Model), FCompanyId(CompanyId), FTask(new TRequestQueue(this)), FEvents(std::move(Events)) {
  FTask->Routes().Register(eaNameCheck, [this](TIMPacket* p, TIMPacket* r) { OnNameCheck(p, r); });
  FTask->Routes().Register(eaAdd, [this](TIMPacket* p, TIMPacket* r) { OnAdd(p, r); });
}

// FTask is a child object, deleted only in the QObject destructor, after FEvents is gone. The
// queue is therefore cleared while the members its handlers use still exist.
TEmpAddCore::~TEmpAddCore() { FTask->Clear(); }

// True means only that the name check was sent; the outcome comes later through Refused or Added.
bool TEmpAddCore::Add(const std::string& UserName, const std::string& RealName, const std::string& Password) {
  if (const TEmpAddCheck c = CheckEmpAdd(UserName, RealName, Password); !c.Ok()) {
    FEvents.Refused(c.Text, c.Field);
    return false;
  }
  FTask->Send(EmpNameCheckRequest(UserName, FCompanyId));
  return true;
}

void TEmpAddCore::OnNameCheck(TIMPacket* Packet, TIMPacket* Request) {
  const std::string username = JsonText(Request->Heads(), "username");
  switch (ParseNameCheck(Packet->Heads())) {
    case TEmpNameVerdict::Taken:
      FEvents.Refused("登录名:'" + username + "' 已经存在，系统不允许相同的用户存在！", efUserName);
      return;
    case TEmpNameVerdict::Refused:
      FEvents.Refused("添加人员信息失败！", efNone);
      return;
    case TEmpNameVerdict::Free:
      break;
  }
  const std::optional<TRequest> add = EmpAddRequest(username, FCompanyId, FEvents.Form());
  if (!add) {
    FEvents.Refused("请为人员指定所属部门！", efNone);
    return;
  }
  FTask->Send(*add);
}

void TEmpAddCore::OnAdd(TIMPacket* Packet, TIMPacket* Request) {
  const std::string result = JsonText(Packet->Heads(), "result");
  const std::optional<int32_t> id = ParseAddedUser(result);
  if (!id) {
    // The name can be taken between the check and the add, so a duplicate is also recognised here,
    // by the word in the server's text.
    FEvents.Refused(
        result.find("重复") != std::string::npos ? "添加人员信息失败，登录名已经存在，不允许重复！" : "添加人员信息失败！",
        efNone);
    return;
  }
  const TJson& s = Request->Heads()["Request-Session"];
  const TUserItem user{*id, JsonText(s, "username"), JsonText(s, "realname")};
  AddCompanyUser(FModel, FCompanyId, user);
  // The departments the server filed the user in (the form's list may have changed since).
  for (const std::string& dept : SplitIdList(JsonText(Request->Heads(), "dept"))) {
    TEmployee* e = AddDeptEmployee(FModel, FCompanyId, dept, {*id, 0, user.um, user.rm});
    // A department that yields no record is passed over; the others are still filed and Added is
    // still called.
    if (!e) continue;
    // Set before Filed, so the listener sees the complete record.
    e->mobile = JsonText(s, "mobile");
    FEvents.Filed(e);
  }
  FEvents.Added();
}

}  // namespace corlane
