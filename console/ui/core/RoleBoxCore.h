#pragma once
// TRoleBoxCore: the requests and answers of the role dialog. An edit first asks for the
// role's rights ("getrole_right"); a save stores the name and description ("setrole": a new
// role's answer is its id), then, after that answered, the rights ("setrole_right") with the
// name and description the save was given; the limits go with "RoleRightLimit" on a queue of
// their own once the role exists. Each answer reaches the dialog as typed values or a refusal
// text. Owned by its dialog. Main thread.
#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/ui/core/RequestQueue.h"

namespace corlane {

enum TRoleBoxState : int32_t { rbSetRole = 0, rbSetRoleRight = 1, rbRoleRight = 6 };

/// A right of the dialog's list: id and caption.
using TBoxRight = std::pair<int32_t, std::string>;

TRequest RoleRightsRequest(int32_t RoleId, int32_t Eid);
/// Tag 1 creates a role of Eid (RoleId 0), tag 2 renames RoleId.
TRequest RoleSaveRequest(int32_t Tag, int32_t RoleId, const std::string& Name, const std::string& Desc, int32_t Eid);
TRequest RoleRightsSaveRequest(int32_t Tag, int32_t RoleId, const std::string& Name, const std::string& Desc, int32_t Eid,
                               const std::vector<int32_t>& Rights);
TRequest RoleLimitRequest(const std::string& Limit, int32_t RoleId, int32_t Eid);

/// The right ids of a "getrole_right" answer ("role_right"); none when it holds no such array.
std::optional<std::vector<int32_t>> ParseRoleRightIds(const std::string& Body);
/// The id a creation's "result" gives (a decimal of at most 9 digits, above 0), else -1.
int32_t CreatedRoleId(const std::string& Result);
/// Whether a "RoleRightLimit" answer's content says "成功" ("state").
bool LimitStored(const std::string& Body);

class TRoleBoxCore : public QObject {
  Q_OBJECT

 public:
  struct TEvents {
    /// The rights of the edited role.
    std::function<void(const std::vector<int32_t>& Rights)> Rights;
    /// The role and its Rights were stored (Create: a new role, RoleId its id).
    std::function<void(bool Create, int32_t RoleId, const std::string& Name, const std::string& Desc,
                       const std::vector<TBoxRight>& Rights)>
        Stored;
    /// An edit stored its role and every limit answered: the dialog may close.
    std::function<void()> Done;
    std::function<void(const std::string& Text)> Refused;
  };
  /// Tag 1 creates a role of CompanyId; tag 2 edits RoleId (its rights are asked for).
  TRoleBoxCore(QObject* Owner, int32_t Tag, int32_t RoleId, int32_t CompanyId, TEvents Events);
  ~TRoleBoxCore() override;

  /// Stores the role with Rights and then the limits in Limit (JSON text; empty: those of an
  /// earlier save that were not sent yet, if any).
  void Save(const std::string& Name, const std::string& Desc, std::vector<TBoxRight> Rights, std::string Limit);
  /// The role the limits go to (0: not created yet; -1: its creation failed).
  int32_t RoleId() const { return FRoleId; }

 private:
  void OnAnswer(TIMPacket* Packet, TIMPacket* Request);
  void OnLimitAnswer(TIMPacket* Packet);
  void Finish();

  int32_t FTag;
  int32_t FRoleId;
  int32_t FCompanyId;
  TEvents FEvents;
  std::string FName, FDesc, FLimit;
  std::vector<TBoxRight> FRights;
  int FLimitPending = 0;
  bool FStored = false;  // the rights answered "成功"; an edit closes once the limits answered
  TRequestQueue* IMHttpTask;
  TRequestQueue* IMHttpTask_LimitRight;
};

}  // namespace corlane
