/*
 * Runs a login as a chain in which each answer handler sends the next request. LogInAnswer asks
 * for the companies, the department handlers go through them one by one, the tree is built once,
 * and the user handlers go through the companies again until Loaded. The place in each round is
 * not kept in the object but travels in the request's session as CurrProcessID. FParser parses the
 * long answers, FSlices enters them in small steps, and FRun lets a late parse result see that its
 * run was cancelled.
 */
#include "console/ui/core/LoginCore.h"

#include <memory>

#include "base/TextUtils.h"
#include "console/net/ConsoleHeads.h"
#include "console/net/IMHttpTask.h"
#include "console/ui/core/CommonObj.h"
#include "console/ui/core/ConsoleGlobals.h"
#include "console/ui/core/ConsoleKeys.h"
#include "console/ui/core/GlobalIdModule.h"
#include "console/ui/core/OrgLoad.h"
#include "console/ui/core/OrgModel.h"
#include "console/ui/core/OrgTreeModel.h"
#include "console/ui/core/SessionGuard.h"
#include "console/ui/core/SliceRunner.h"

namespace corlane {

TLoginCheck CheckLoginInput(const std::string& Company, const std::string& UserName, const std::string& Host,
                            const std::string& Port) {
  // The first failing entry decides both the text and the field, so the order here is the order in
  // which the user is led through the entries.
  if (Company.empty()) return {"指定的单位账号不能为空！", lfCompany};
  if (UserName.empty()) return {"指定的管理员账号不能为空！", lfUserName};
  if (Host.empty()) return {"指定服务器地址不能为空！", lfHost};
  if (Port.empty() || Port == "0") return {"指定服务器端口不能为空！", lfPort};
  return {};
}

int32_t LoginNumber(const std::string& Text, int32_t Def) {
  // Nine digits at most keep std::stoi in range: 999999999 fits an int32_t, while ten digits might
  // not and would make it throw.
  if (Text.empty() || Text.size() > 9 || !IsDecimalText(Text)) return Def;
  return std::stoi(Text);
}

TRequest LogInRequest(int32_t CompanyId, const std::string& UserName, const std::string& Password) {
  return {"LogIn",
          {{"CompanyID", CompanyId}, {"UserName", UserName}, {"PassWord", ConsoleKeys().LoginPassword(Password)}},
          lsLogIn,
          {},
          {}};
}

TRequest CompaniesRequest(int32_t CompanyId) { return {"GetEnterPriseInfo", {{"eid", CompanyId}}, lsCompanies, {}, {}}; }

// CurrProcessID names the company to ask for next, not the current one. With three companies the
// requests carry 1, 2 and 3, and 3 is no longer a valid index, which ends the round.
TRequest DepartmentsRequest(int32_t Eid, size_t Index) {
  return {"GetDepartmentInfoStream",
          {{"eid", std::to_string(Eid)}},
          lsDepartments,
          {{"CurrEidID", Eid}, {"CurrProcessID", static_cast<int32_t>(Index) + 1}},
          {}};
}

// Counts on in CurrProcessID just as DepartmentsRequest does, but sends eid as a number rather
// than as text.
TRequest UsersRequest(int32_t Eid, size_t Index) {
  return {"getusersStream",
          {{"eid", Eid}, {"dept", ""}},
          lsUsers,
          {{"CurrEidID", Eid}, {"CurrProcessID", static_cast<int32_t>(Index) + 1}},
          {}};
}

// An answer without ResponseNo reads as 0 and so counts as a refusal.
bool LogInAccepted(const TJson& AnswerHeads) { return JsonInt(AnswerHeads, "ResponseNo", 0) == 200; }

TLoginCore::TLoginCore(QObject* Owner, TOrgModel& Model, TOrgTreeModel* Tree, TDataModule_GetID* GetID, bool ReLogin,
                       TEvents Events)
    : QObject(Owner),
      FModel(Model),
      FTree(Tree),
      FGetID(GetID),
      FReLogin(ReLogin),
      FEvents(std::move(Events)),
      FTask(new TRequestQueue(this)),
      FSlices(new TSliceRunner(this)),
      FParser(new TOffThread(this)) {
  TStateDispatcher& routes = FTask->Routes();
  routes.Register(lsLogIn, [this](TIMPacket* p, TIMPacket*) { LogInAnswer(p); });
  routes.Register(lsCompanies, [this](TIMPacket* p, TIMPacket*) { CompaniesAnswer(p); });
  routes.Register(lsDepartments, [this](TIMPacket* p, TIMPacket* r) { DepartmentsAnswer(p, r); });
  routes.Register(lsUsers, [this](TIMPacket* p, TIMPacket* r) { UsersAnswer(p, r); });
  // The answer handlers use Packet without a null test, so a request that gets no answer has to
  // end in NoAnswer for every state.
  for (int32_t state : {lsLogIn, lsCompanies, lsDepartments, lsUsers})
    routes.RegisterNoAnswer(state, [this](TIMPacket*) { NoAnswer(); });
}

// The queue, slice runner and parser are child objects that outlive FEvents, so work under way is
// dropped before the members go.
TLoginCore::~TLoginCore() { Cancel(); }

void TLoginCore::Send(const TRequest& R) {
  FSent.push_back(R.Cmd);
  FTask->Send(R);
}

void TLoginCore::LogIn(const std::string& Host, int32_t Port, int32_t CompanyId, const std::string& UserName,
                       const std::string& Password) {
  // The address is global and has to be set before Send, since the request goes there.
  ServerHost = Host;
  ServerPort = Port;
  // Held here until the server accepts; only LogInAnswer copies them to the globals, so a refused
  // login leaves the previous company and user name in place.
  FCompanyId = CompanyId;
  FUserName = UserName;
  Send(LogInRequest(CompanyId, UserName, Password));
}

void TLoginCore::Cancel() {
  // A parse already running is not stopped. It compares its saved number with FRun when it ends
  // and then enters nothing.
  ++FRun;
  FSlices->Cancel();
  FTask->Clear();
}

void TLoginCore::NoAnswer() {
  FSlices->Cancel();
  // A re-login has loaded nothing itself, so the model, the tree and LoginSucceeded stay as they
  // were. A first login may have stopped halfway, and its partial load is wiped.
  if (!FReLogin) {
    FModel.Clear();
    if (FTree) FTree->Clear();
    LoginSucceeded = false;
  }
  FEvents.Refused("服务器无响应，请检查服务器地址和端口！", true);
}

void TLoginCore::LogInAnswer(TIMPacket* Packet) {
  FEvents.Stage(TLoginStage::Answered);
  FEvents.Gauge(40);
  if (!LogInAccepted(Packet->Heads())) {
    FEvents.Refused("请确定您输入的用户名或密码是否正确？", false);
    return;
  }
  FEvents.Gauge(70);
  LoginSucceeded = true;
  // The globals are set before SessionGuard and Accepted are called, so code run from there
  // already sees the new session.
  LoginCompanyID = AdminCompanyID = FCompanyId;
  LoginUserName = FUserName;
  SessionGuard().LoggedIn();
  FEvents.Accepted();
  if (FReLogin) return;
  // The first login starts from an empty model, so no records of an earlier load mix with the new
  // ones.
  FModel.Clear();
  if (FTree) FTree->Clear();
  Send(CompaniesRequest(FCompanyId));
}

void TLoginCore::CompaniesAnswer(TIMPacket* Packet) {
  FEvents.Stage(TLoginStage::Departments);
  AddCompanies(FModel, ParseCompanyAnswer(PacketBody(Packet)));
  if (FModel.CompanyList.empty()) {  // nothing to load: an empty tree
    TCommonObj::MemTreeBegin(FModel);
    if (FTree) FTree->MemBuildTree(FModel, 0);
    Loaded();
    return;
  }
  // The test above makes index 0 valid here; SendUsers(0) later relies on it too.
  Send(DepartmentsRequest(FModel.CompanyList[0]->eid, 0));
}

void TLoginCore::DepartmentsAnswer(TIMPacket* Packet, TIMPacket* Request) {
  FEvents.Stage(TLoginStage::Departments);
  const int32_t eid = GetRequestSessionInt(Request->Heads(), "CurrEidID");
  const int32_t next = GetRequestSessionInt(Request->Heads(), "CurrProcessID");
  FEvents.Gauge(0);
  const int run = FRun;
  // The body is copied into the lambda, so the parse needs neither Packet nor the model; only the
  // second lambda touches the model.
  FParser->Start<std::vector<TDeptItem>>([text = PacketBody(Packet)] { return ParseDepartmentStream(text); },
                                         [this, eid, next, run](std::vector<TDeptItem> items) {
                                           if (run != FRun) return;  // cancelled meanwhile
                                           // The slices run on after this callback has returned,
                                           // so the list and the position are shared by the step
                                           // lambda and live as long as it does.
                                           auto list = std::make_shared<std::vector<TDeptItem>>(std::move(items));
                                           auto i = std::make_shared<size_t>(0);
                                           FSlices->Run(
                                               [this, list, i, eid] {
                                                 // Returning false ends the run. An empty list stops
                                                 // here on the first step, before the division by its
                                                 // size.
                                                 if (*i >= list->size()) return false;
                                                 AddDepartment(FModel, eid, (*list)[*i]);
                                                 ++*i;
                                                 FEvents.Gauge(static_cast<int>((*i * 100) / list->size()));
                                                 return true;
                                               },
                                               [this, next] { DepartmentsEntered(next); });
                                         });
}

void TLoginCore::DepartmentsEntered(int32_t Next) {
  FEvents.Gauge(100);
  // With two companies, the first answer brings 1 and asks for company 1; the second brings 2,
  // which falls through to the tree.
  if (Next >= 0 && static_cast<size_t>(Next) < FModel.CompanyList.size()) {
    Send(DepartmentsRequest(FModel.CompanyList[static_cast<size_t>(Next)]->eid, static_cast<size_t>(Next)));
    return;
  }
  FEvents.Stage(TLoginStage::TreeStart);
  // Reached only after the last company's departments are entered, so the tree is prepared once,
  // over the full list.
  TCommonObj::MemTreeBegin(FModel);
  auto i = std::make_shared<size_t>(0);
  // Taken once, as both the end of the steps and the base of the gauge; the list should not change
  // while the slices run.
  const size_t count = FModel.DepartmentList.size();
  FEvents.Gauge(0);
  FSlices->Run(
      [this, i, count] {
        if (*i >= count) return false;
        TCommonObj::AddChildBuild(FModel, FModel.DepartmentList[*i]);
        ++*i;
        FEvents.Gauge(static_cast<int>(*i * 100 / count));
        return true;
      },
      [this] {
        FEvents.Stage(TLoginStage::TreeBuilt);
        // The tree model is filled only after every department has been through AddChildBuild.
        if (FTree) FTree->MemBuildTree(FModel, 0);
        FEvents.Gauge(80);
        SendUsers(0);
      });
}

// Index must be below the company count; UsersAnswer tests that before calling.
void TLoginCore::SendUsers(size_t Index) {
  FEvents.Stage(TLoginStage::Users);
  Send(UsersRequest(FModel.CompanyList[Index]->eid, Index));
  FEvents.Gauge(90);
}

void TLoginCore::UsersAnswer(TIMPacket* Packet, TIMPacket* Request) {
  const int32_t eid = GetRequestSessionInt(Request->Heads(), "CurrEidID");
  const int32_t next = GetRequestSessionInt(Request->Heads(), "CurrProcessID");
  FEvents.Gauge(2);
  const int run = FRun;
  FParser->Start<std::vector<TUserItem>>([text = PacketBody(Packet)] { return ParseUsersStream(text); },
                                         [this, eid, next, run](std::vector<TUserItem> items) {
                                           // Same guard as for departments: a result from a
                                           // cancelled run must not reach a model that may since
                                           // have been cleared.
                                           if (run != FRun) return;  // cancelled meanwhile
                                           auto list = std::make_shared<std::vector<TUserItem>>(std::move(items));
                                           auto i = std::make_shared<size_t>(0);
                                           FEvents.Gauge(3);
                                           FSlices->Run(
                                               [this, list, i, eid] {
                                                 if (*i >= list->size()) return false;
                                                 AddCompanyUser(FModel, eid, (*list)[*i]);
                                                 ++*i;
                                                 FEvents.Gauge(static_cast<int>(*i * 100 / list->size()) + 3);
                                                 return true;
                                               },
                                               [this, next] {
                                                 // Goes through the companies as DepartmentsEntered
                                                 // does, but the end of the list finishes the whole
                                                 // load.
                                                 if (next >= 0 && static_cast<size_t>(next) < FModel.CompanyList.size())
                                                   SendUsers(static_cast<size_t>(next));
                                                 else
                                                   Loaded();
                                               });
                                         });
}

void TLoginCore::Loaded() {
  FEvents.Gauge(100);
  // This request goes through FGetID's own queue and not through Send, so its name is added by
  // hand to keep Sent() in order.
  FSent.push_back("GetID");
  // The answer is not awaited: Loaded is reported at once, and GetViewId gives 0 until the block
  // arrives.
  if (FGetID) FGetID->GetID(4, 0, psGetID);
  LoginSucceeded = true;
  FEvents.Loaded();
}

}  // namespace corlane
