#pragma once
// TEmpAddCore: adding users to one company. Each addition checks the login name
// ("EmpUserNameCheck", state 0), then sends "EmployeeAdd" (state 1) with the departments
// chosen at that moment, and on success files the user in the model: the company's user and
// a member record in each department the server filed it in. Owned by its form. Main thread.
#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/ui/core/RequestQueue.h"

namespace corlane {

class TOrgModel;
struct TEmployee;

enum TEmpAddState : int32_t { eaNameCheck = 0, eaAdd = 1 };

/// The entry a refusal points at.
enum TEmpAddField : int32_t { efNone, efUserName, efRealName, efPassword };

struct TEmpAddCheck {
  std::string Text;
  TEmpAddField Field = efNone;
  bool Ok() const { return Text.empty(); }
};

/// What the form holds when the login name is free (texts as typed).
struct TEmpAddForm {
  std::string RealName, Mobile, Password;
  std::vector<std::string> Depts;  // the chosen departments' ids
};

/// The typed login name, full name and password (each trimmed).
TEmpAddCheck CheckEmpAdd(const std::string& UserName, const std::string& RealName, const std::string& Password);
TRequest EmpNameCheckRequest(const std::string& UserName, int32_t Eid);
/// Nullopt when no department is given (empty ids left out).
std::optional<TRequest> EmpAddRequest(const std::string& UserName, int32_t Eid, const TEmpAddForm& Form);

/// A name check's "result": a Boolean or its text.
enum class TEmpNameVerdict { Taken, Free, Refused };
TEmpNameVerdict ParseNameCheck(const TJson& AnswerHeads);
/// An add's "result": the new user's id (a decimal above 0), else none.
std::optional<int32_t> ParseAddedUser(const std::string& Result);
/// The comma list's non-empty items.
std::vector<std::string> SplitIdList(const std::string& List);

class TEmpAddCore : public QObject {
  Q_OBJECT

 public:
  struct TEvents {
    /// The form's values, read when the login name proved free.
    std::function<TEmpAddForm()> Form;
    /// A refusal to show, with the entry to focus.
    std::function<void(const std::string& Text, TEmpAddField Field)> Refused;
    /// A member record filed for the new user.
    std::function<void(TEmployee* Member)> Filed;
    /// The user was added (after its records were filed).
    std::function<void()> Added;
  };
  TEmpAddCore(QObject* Owner, TOrgModel& Model, int32_t CompanyId, TEvents Events);
  ~TEmpAddCore() override;

  /// Checks the entries and asks whether login UserName is free; false with Refused told when
  /// an entry is refused.
  bool Add(const std::string& UserName, const std::string& RealName, const std::string& Password);
  /// The answer handlers (tests dispatch to them).
  TStateDispatcher& Routes() { return FTask->Routes(); }

 private:
  void OnNameCheck(TIMPacket* Packet, TIMPacket* Request);
  void OnAdd(TIMPacket* Packet, TIMPacket* Request);

  TOrgModel& FModel;
  const int32_t FCompanyId;
  TRequestQueue* FTask;
  TEvents FEvents;
};

}  // namespace corlane
