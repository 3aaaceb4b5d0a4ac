#pragma once
// TOrgPageCore: the organisation page's requests. A department's users are fetched once
// ("GetEmployeeInfoStream", state 5, on the main window's queue) into the model's member
// lists; an answer for a department no longer shown fills only the model, and no answer lets
// the next look ask again. A row's details ("GetEmployeeInfoByID") come on a queue of their
// own into its record. Owned by its page. Main thread.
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

enum TOrgPageState : int32_t { opDeptUsers = 5 };

/// The users of department DeptId of CompanyId ("": those without one).
TRequest DeptUsersRequest(int32_t CompanyId, const std::string& DeptId);
/// The details of user UserId for the record of reference Ref.
TRequest UserDetailRequest(int32_t UserId, int32_t Ref);
/// Writes the details of a "GetEmployeeInfoByID" answer ("emp") into E; false when it holds
/// none (E unchanged).
bool ApplyUserDetail(const std::string& Body, TEmployee& E);

class TOrgPageCore : public QObject {
  Q_OBJECT

 public:
  struct TEvents {
    /// The users of DeptId of CompanyId came (the model holds them).
    std::function<void(int32_t CompanyId, const std::string& DeptId, const std::vector<TEmployee*>& Rows)> DeptUsers;
    /// A row's record has its details.
    std::function<void(TEmployee& Row)> Detail;
  };
  /// Users are asked on Task, whose answers come through Routes.
  TOrgPageCore(QObject* Owner, TOrgModel& Model, TRequestQueue* Task, TStateDispatcher& Routes, TEvents Events);
  ~TOrgPageCore() override;

  /// The users of the department when the model holds them; none while they are asked for
  /// (asked now when never asked before).
  std::optional<std::vector<TEmployee*>> DeptUsers(int32_t CompanyId, const std::string& DeptId);
  /// Asks for the details of Row (a member record of the model).
  void AskDetail(const TEmployee& Row);

 private:
  TOrgModel& FModel;
  TRequestQueue* FTask;
  TEvents FEvents;
  TRequestQueue* IMHttpTask_GetUserDetailInfo;
};

}  // namespace corlane
