#pragma once
// TMultiDomainCore: the multi-domain setting ("多域管理"), for each company the companies its
// users see. The whole setting is one JSON array ("GetMuitiDomainEx", "MuitiDomainEx"): per
// company one view whose "vid" is the company id and whose "comps" are the visible companies,
// each member with a view node id of the id module. Owned by its page. Main thread.
#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/ui/core/RequestQueue.h"

namespace corlane {

class TDataModule_GetID;
class TOrgModel;

/// The page's request states.
enum TMultiDomainState : int32_t { mdInit = 0, mdSave = 1, mdLoad = 2 };

TRequest MultiDomainLoadRequest();
TRequest MultiDomainSaveRequest(const std::string& Json, int32_t State);
/// What an initialisation's or a save's answer "result" shows.
std::string MultiDomainAnswerText(int32_t State, const std::string& Result);
/// The fresh setting: each company of Model sees itself (tag 0) and the head office (tag -1);
/// NodeId hands out the members' node ids. Progress gets the percentage done.
TJson InitialMultiDomain(const TOrgModel& Model, int32_t HeadOfficeID, const std::string& HeadOfficeName,
                         const std::function<int32_t()>& NodeId, const std::function<void(int)>& Progress = {});

class TMultiDomainCore : public QObject {
  Q_OBJECT

 public:
  /// Told: the text an initialisation's or save's answer shows.
  TMultiDomainCore(QObject* Owner, TOrgModel& Model, TDataModule_GetID* GetID, std::function<void(const std::string& Text)> Told);
  ~TMultiDomainCore() override;

  /// Asks for the setting.
  void Load();
  /// The setting as text (empty: none loaded) and as last loaded or initialised.
  const std::string& Json() const { return FJson; }
  const std::string& OldJson() const { return FOldJson; }
  const TJson& Setting() const { return FSetting; }
  /// The companies view Vid sees; nullopt when the setting has no such view.
  std::optional<std::vector<int32_t>> ViewCompanies(int32_t Vid);
  /// Company Id joins view Vid: the refusal text when it is there already (Name is its
  /// caption); empty also when nothing changed because no node id is known yet.
  std::string Add(int32_t Vid, int32_t Id, const std::string& Name, bool& Added);
  /// Company Id leaves view Vid (never the view's own company); whether it left.
  bool Remove(int32_t Vid, int32_t Id);
  /// A fresh setting sent at once; false while no node id is known yet.
  bool Init(int32_t HeadOfficeID, const std::string& HeadOfficeName, const std::function<void(int)>& Progress = {});
  /// Sends the setting when it changed since it was loaded or initialised.
  void Save();
  /// Answers handled.
  int Answers() const { return FAnswers; }
  /// The answer handlers (tests dispatch to them).
  TStateDispatcher& Routes() { return FTask->Routes(); }

 private:
  void Send(int32_t State);
  void OnAnswer(TIMPacket* Packet);
  void SetSetting(TJson Setting);
  TJson* Entry(int32_t Vid);
  bool ViewIds();

  TOrgModel& FModel;
  TDataModule_GetID* FGetID;
  TRequestQueue* FTask;
  std::function<void(const std::string& Text)> FTold;
  TJson FSetting;  // null: none
  std::string FJson, FOldJson;
  int FAnswers = 0;
};

}  // namespace corlane
