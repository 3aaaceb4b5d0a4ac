#pragma once
// TRolesSelectCore: the role picker's store. The complete role list of one user in one company
// goes with "UpdateRoleUser"; once stored, the model's UserRoleList holds it for that company
// (captions from CompanyRoleList) and the picker learns which roles the user left and which he
// holds, or the refusal text. Owned by its dialog. Main thread.
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/ui/core/RequestQueue.h"

namespace corlane {

class TOrgModel;
struct TRole;

TRequest UserRolesStoreRequest(const std::vector<int32_t>& Roles, int32_t UserId, int32_t CompanyId, int32_t Tag);

/// What a stored list changed for the user.
struct TRolesStored {
  std::vector<int32_t> Left;                 // roles of UserRoleList no longer held
  std::vector<std::unique_ptr<TRole>> Held;  // the list stored, with the captions CompanyRoleList gives
};
/// The change that storing Roles for UserId in CompanyId makes to Model's lists.
TRolesStored StoredRoles(const TOrgModel& Model, const std::vector<int32_t>& Roles, int32_t UserId, int32_t CompanyId);

class TRolesSelectCore : public QObject {
  Q_OBJECT

 public:
  struct TEvents {
    /// The list was stored; the model holds it already. Held: role ids and captions in order.
    std::function<void(const std::vector<int32_t>& Left, const std::vector<std::pair<int32_t, std::string>>& Held)> Stored;
    std::function<void(const std::string& Text)> Refused;
  };
  TRolesSelectCore(QObject* Owner, TOrgModel& Model, int32_t UserId, int32_t CompanyId, TEvents Events);
  ~TRolesSelectCore() override;

  /// Stores Roles as the user's complete list in the company (Tag travels with the request).
  void Store(const std::vector<int32_t>& Roles, int32_t Tag);
  bool Busy() const { return IMHttpTask->Pending() > 0; }

 private:
  void OnAnswer(TIMPacket* Packet, TIMPacket* Request);

  TOrgModel& FModel;
  int32_t FUserId;
  int32_t FCompanyId;
  TEvents FEvents;
  std::vector<int32_t> FRoles;  // the list under way
  TRequestQueue* IMHttpTask;
};

}  // namespace corlane
