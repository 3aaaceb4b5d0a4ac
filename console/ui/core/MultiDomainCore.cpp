/*
 * Keeps the multi-domain setting as a JSON tree in FSetting together with its text in FJson, and
 * edits, loads and sends it. Changes are made in the tree, then SetSetting renews the text, which
 * is what gets sent. FOldJson is the text last loaded or initialised, and Save compares against
 * it. New members need a node id from the id module, so Add and Init do nothing until those ids
 * are ready.
 */
#include "console/ui/core/MultiDomainCore.h"

#include "console/ui/core/GlobalIdModule.h"
#include "console/ui/core/OrgModel.h"

namespace corlane {

TRequest MultiDomainLoadRequest() { return {"GetMuitiDomainEx", NewJsonObject(), mdLoad, {}, {}}; }

TRequest MultiDomainSaveRequest(const std::string& Json, int32_t State) {
  return {"MuitiDomainEx", {{"json", Json}}, State, {}, {}};
}

std::string MultiDomainAnswerText(int32_t State, const std::string& Result) {
  if (State == mdInit) return Result == "成功" ? "初始化成功！" : "初始化失败,Error" + Result;
  return Result == "成功" ? "保存成功！" : "保存失败！";
}

// With head office 1, company 5 gets the view {vid 5, comps 5 and 1}, while company 1 gets just
// itself, so it is not listed twice. Each member takes a fresh id from NodeId.
TJson InitialMultiDomain(const TOrgModel& Model, int32_t HeadOfficeID, const std::string& HeadOfficeName,
                         const std::function<int32_t()>& NodeId, const std::function<void(int)>& Progress) {
  TJson setting = NewJsonArray();
  const size_t n = Model.CompanyList.size();
  for (size_t i = 0; i < n; ++i) {
    const TDepartment* c = Model.CompanyList[i];
    TJson comps = NewJsonArray();
    comps.push_back({{"nodeid", NodeId()}, {"tag", 0}, {"id", c->eid}, {"name", c->name}});
    if (c->eid != HeadOfficeID)
      comps.push_back({{"nodeid", NodeId()}, {"tag", -1}, {"id", HeadOfficeID}, {"name", HeadOfficeName}});
    setting.push_back({{"vid", c->eid}, {"caption", c->name}, {"comps", std::move(comps)}});
    // Three companies report 33, 66 and 100. With no company the loop does not run, so n is never
    // 0 in the division.
    if (Progress) Progress(static_cast<int>((i + 1) * 100 / n));
  }
  return setting;
}

TMultiDomainCore::TMultiDomainCore(QObject* Owner, TOrgModel& Model, TDataModule_GetID* GetID,
                                   std::function<void(const std::string& Text)> Told)
    : QObject(Owner), FModel(Model), FGetID(GetID), FTask(new TRequestQueue(this)), FTold(std::move(Told)) {
  FTask->Routes().RegisterAll([this](TIMPacket* p, TIMPacket*) { OnAnswer(p); });
  // Asked for early, so that the ids may have arrived by the time the user first edits.
  if (FGetID && !FGetID->ViewIdsReady()) FGetID->AskViewIds();
}

TMultiDomainCore::~TMultiDomainCore() { FTask->Clear(); }

void TMultiDomainCore::Load() { FTask->Send(MultiDomainLoadRequest()); }

void TMultiDomainCore::Send(int32_t State) {
  // Every member carries its company's caption: view_ref keeps it.
  if (FSetting.is_array())
    for (TJson& v : FSetting) {
      if (!v.is_object() || !v.contains("comps") || !v["comps"].is_array()) continue;
      for (TJson& c : v["comps"]) {
        if (!c.is_object()) continue;
        // Fills in the name that Add leaves out and renews names changed in the model. A company
        // the model does not know keeps what its member holds.
        if (const TDepartment* d = FModel.Company(JsonInt(c, "id"))) c["name"] = d->name;
      }
    }
  // The parameter is taken by value, so FSetting is moved out and back in unharmed; the call
  // serves to rebuild FJson from the edited tree.
  SetSetting(std::move(FSetting));
  FTask->Send(MultiDomainSaveRequest(FJson, State));
}

void TMultiDomainCore::OnAnswer(TIMPacket* Packet) {
  if (!Packet) return;
  ++FAnswers;
  const std::string result = JsonText(Packet->Heads(), "result");
  // One handler serves all states, so the state carried in the answer's heads decides whether the
  // result is a text to show or a setting to load.
  const int32_t state = GetRequestSessionInt(Packet->Heads(), "CurrProcessState");
  if (state == mdInit || state == mdSave) {
    FTold(MultiDomainAnswerText(state, result));
    return;
  }
  if (state != mdLoad) return;
  // A refusal is no array: the setting stays as it was.
  TJson setting = ParseJson(result);
  if (!setting.is_array()) return;
  SetSetting(std::move(setting));
  // The baseline is the re-serialised text, not the server's own, so a difference in spacing alone
  // does not count as a change.
  FOldJson = FJson;
}

void TMultiDomainCore::SetSetting(TJson Setting) {
  FSetting = std::move(Setting);
  FJson = FSetting.is_array() ? JsonToAscii(FSetting) : std::string();
}

// The pointer leads into FSetting and must not be used after SetSetting replaces the tree. A found
// view is given an empty "comps" array if it had none, so callers can walk it unchecked.
TJson* TMultiDomainCore::Entry(int32_t Vid) {
  if (!FSetting.is_array()) return nullptr;
  for (TJson& v : FSetting)
    if (v.is_object() && JsonInt(v, "vid") == Vid) {
      if (!v.contains("comps") || !v["comps"].is_array()) v["comps"] = NewJsonArray();
      return &v;
    }
  return nullptr;
}

// When the ids are missing this asks for them again and returns false, so a later try by the user
// can succeed.
bool TMultiDomainCore::ViewIds() {
  if (FGetID && FGetID->ViewIdsReady()) return true;
  if (FGetID) FGetID->AskViewIds();
  return false;
}

std::optional<std::vector<int32_t>> TMultiDomainCore::ViewCompanies(int32_t Vid) {
  TJson* v = Entry(Vid);
  if (!v) return std::nullopt;
  std::vector<int32_t> out;
  for (const TJson& c : (*v)["comps"]) out.push_back(JsonInt(c, "id"));
  return out;
}

std::string TMultiDomainCore::Add(int32_t Vid, int32_t Id, const std::string& Name, bool& Added) {
  Added = false;
  TJson* v = Entry(Vid);
  if (!v) return {};
  // The duplicate check precedes the id check, so a company already present is reported even while
  // no ids are known.
  for (const TJson& c : (*v)["comps"])
    if (JsonInt(c, "id") == Id) return "公司：" + Name + " 已经存在！";
  if (!ViewIds()) return {};
  (*v)["comps"].push_back({{"nodeid", FGetID->GetViewId()}, {"tag", -1}, {"id", Id}});
  SetSetting(std::move(FSetting));
  Added = true;
  return {};
}

bool TMultiDomainCore::Remove(int32_t Vid, int32_t Id) {
  if (Id == Vid) return false;  // a view's own company stays
  TJson* v = Entry(Vid);
  if (!v) return false;
  TJson& comps = (*v)["comps"];
  // Walking from the end keeps the indexes still to visit valid after an erase, and removes
  // repeated entries of Id as well.
  for (size_t i = comps.size(); i-- > 0;)
    if (JsonInt(comps[i], "id") == Id) comps.erase(i);
  SetSetting(std::move(FSetting));
  return true;
}

bool TMultiDomainCore::Init(int32_t HeadOfficeID, const std::string& HeadOfficeName, const std::function<void(int)>& Progress) {
  if (!ViewIds()) return false;
  SetSetting(InitialMultiDomain(
      FModel, HeadOfficeID, HeadOfficeName, [this] { return FGetID->GetViewId(); }, Progress));
  // The baseline moves when the request is sent, not when the server confirms it.
  FOldJson = FJson;
  Send(mdInit);
  return true;
}

void TMultiDomainCore::Save() {
  // Compares texts: adding company 7 to a loaded view's "comps" and removing it again restores the
  // text, and nothing is sent. With no setting both are empty, which also sends nothing.
  if (FJson == FOldJson) return;
  Send(mdSave);
}

}  // namespace corlane
