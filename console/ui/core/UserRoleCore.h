#pragma once
// TUserRoleCore: the user page's roles tab. The roles of the login's companies ("getrole")
// fill CompanyRoleList, then the shown user's in the shown company ("getemp_role") fill
// UserRoleList; answers of an earlier ask, or for a user no longer shown, are dropped, and so
// are answers without content. On the main window's queue. Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "console/ui/core/OrgModel.h"
#include "console/ui/core/RequestQueue.h"

namespace corlane {

enum TUserRoleState : int32_t { urCompanyRoles = 8, urUserRoles = 9 };

class TUserRoleCore {
 public:
  /// Done: the user's roles are in the model (Show: the ask wanted them listed).
  using TDone = std::function<void(bool Show)>;
  TUserRoleCore(TOrgModel& Model, TRequestQueue& Queue, TDone Done);

  /// Asks for the roles of UserId (shown user of company CurrCompanyID); Tag 1: to be listed.
  void Ask(int32_t UserId, int32_t Tag);
  /// The user whose roles the model's lists hold (0: none yet).
  int32_t RolesOf() const { return FRolesOf; }

  /// The requests, for company RolesCompany's roles and for UserId's in company Eid.
  static TRequest CompanyRolesRequest(int32_t RolesCompany, int32_t UserId, int32_t Tag, int32_t Ask);
  static TRequest UserRolesRequest(int32_t UserId, int32_t Eid, int32_t Tag, int32_t Ask);
  /// The roles of an answer's array Name ("roles", "emp_role"); none when unreadable.
  static std::vector<std::unique_ptr<TRole>> Roles(const std::string& Body, const char* Name);

 private:
  bool Wanted(TIMPacket* Packet, TIMPacket* Request) const;

  TOrgModel& FModel;
  TRequestQueue& FQueue;
  TDone FDone;
  int32_t FAsk = 0;      // the latest ask: answers of earlier ones are dropped
  int32_t FRolesOf = 0;  // the user whose roles the lists hold
};

}  // namespace corlane
