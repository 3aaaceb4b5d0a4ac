#pragma once
// TRoleUserCore: the requests and answers of the role members dialog ("setemp_role"). A move
// adds the users to the new role first; a cut then removes them from the old one, only after
// the add was stored, so a failed step never loses a membership. A removal takes them out of
// one role or (Everywhere) out of all. Each stored step reaches the dialog as a typed step, a
// failure as its refusal text. Owned by its dialog. Main thread.
#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/ui/core/RequestQueue.h"

namespace corlane {

/// Request states of the dialog ("CurrProcessState").
enum TRoleUserState : int32_t { ruCut = 0, ruAdd = 1, ruDelete = 2 };

/// What a stored answer did to the memberships.
enum class TRoleUserStep { Added, Cut, Removed, RemovedEverywhere };

/// Users into role NewRoleId of CompanyId; Cut: a cut follows ("tag" 1), else a copy (2).
TRequest RoleUsersAddRequest(const std::vector<int32_t>& Users, int32_t NewRoleId, int32_t CompanyId, bool Cut);
/// Users out of RoleId of CompanyId, or (Everywhere) out of every role; State ruCut or ruDelete.
TRequest RoleUsersRemoveRequest(const std::vector<int32_t>& Users, int32_t RoleId, int32_t CompanyId, bool Everywhere,
                                int32_t State);

/// Where an answer leads: the step stored, the request that follows, or a refusal's Text.
struct TRoleUserNext {
  std::optional<TRoleUserStep> Stored;
  bool Follows = false;  // the cut's removal is to be sent
  bool Done = false;     // every step was stored
  std::string Refusal;
};
/// The answer Ok (stored) or not to a request of State with session "tag" Tag.
TRoleUserNext RoleUserAnswer(int32_t State, int32_t Tag, bool Ok);

class TRoleUserCore : public QObject {
  Q_OBJECT

 public:
  struct TEvents {
    /// A step was stored.
    std::function<void(TRoleUserStep Step)> Stored;
    /// Every step was stored.
    std::function<void()> Done;
    std::function<void(const std::string& Text)> Refused;
  };
  /// The users of RoleId, a role of CompanyId.
  TRoleUserCore(QObject* Owner, std::vector<int32_t> Users, int32_t RoleId, int32_t CompanyId, TEvents Events);
  ~TRoleUserCore() override;

  /// Adds the users to NewRoleId, then (Cut) removes them from the role.
  void Move(int32_t NewRoleId, bool Cut);
  /// Removes the users from the role, or (Everywhere) from every role.
  void Remove(bool Everywhere);
  bool Busy() const { return IMHttpTask->Pending() > 0; }

 private:
  void OnAnswer(TIMPacket* Packet, TIMPacket* Request);

  std::vector<int32_t> FUsers;
  int32_t FRoleId;
  int32_t FCompanyId;
  TEvents FEvents;
  TRequestQueue* IMHttpTask;
};

}  // namespace corlane
