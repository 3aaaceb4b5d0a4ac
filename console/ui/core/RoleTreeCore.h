#pragma once
// TRoleTreeCore: the roles page's requests and answers. The rights catalogue, a company's
// roles, the roles of a right, the rights of a role, role renames and deletions go on the id
// queue; the members of a role on the stream queue; the roles of one member, for the role
// picker, on a third. Each answer reaches the page as typed values; no answer, and answers
// without content, change nothing. Owned by its page. Main thread.
#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/ui/core/RequestQueue.h"

namespace corlane {

class TOrgModel;

/// The page's request states ("CurrProcessState").
enum TRoleTreeState : int32_t {
  rtGetRight = 0,
  rtGetRole = 1,
  rtSetRole = 2,
  rtMembers = 3,
  rtRightsOfRole = 4,
  rtRolesOfRight = 5,
  rtMemberCompanyRoles = 7,
  rtMemberRoles = 8,
};

/// Node kinds of the role and right tree (TRightRec.tag).
enum TRoleNodeKind : int32_t { rnAllRoles = -1, rnAllRights = -2, rnRole = -3, rnRight = -4 };

/// A role or a right as a list answer gives it.
struct TRoleRow {
  int32_t Id = 0;
  std::string Caption, Desc;
  int32_t CompanyId = 0;
};
/// A right of a role: id and caption.
using TRoleRight = std::pair<int32_t, std::string>;

TRequest RightCatalogueRequest();
TRequest CompanyRolesRequest(int32_t Eid);
TRequest RolesOfRightRequest(int32_t RightId, int32_t Eid);
TRequest RightsOfRoleRequest(int32_t RoleId);
TRequest RoleMembersRequest(int32_t RoleId, int32_t Eid);
/// "setrole" tag 2 (Action 2 in the session).
TRequest RenameRoleRequest(int32_t RoleId, const std::string& Caption, const std::string& Desc, int32_t Eid);
/// "setrole" tag 3 (Action 3 in the session).
TRequest DeleteRoleRequest(int32_t RoleId);
/// The roles of company Eid, then UserId's there, for the role picker (Tag 2).
TRequest MemberCompanyRolesRequest(int32_t UserId, int32_t Eid);
TRequest MemberRolesRequest(int32_t UserId, int32_t Eid, int32_t Tag);

/// The rows of a list answer: "right" (Rights) or "roles"; none when it holds no such array.
std::optional<std::vector<TRoleRow>> ParseRoleRows(const std::string& Body, bool Rights);
/// The role ids of the roles of a right ("roles"; none readable: empty).
std::vector<int32_t> ParseRoleIds(const std::string& Body);
/// The rights of a role ("right"; none readable: empty).
std::vector<TRoleRight> ParseRoleRights(const std::string& Body);
/// The user ids of a member stream (TUserIDRec records; unreadable: none).
std::vector<int32_t> ParseMemberIds(const std::string& Body);

class TRoleTreeCore : public QObject {
  Q_OBJECT

 public:
  struct TEvents {
    std::function<void(const std::vector<TRoleRow>& Rights)> Catalogue;
    /// The roles of company Eid.
    std::function<void(int32_t Eid, const std::vector<TRoleRow>& Roles)> Roles;
    std::function<void(int32_t RightId, const std::vector<int32_t>& RoleIds)> RolesOfRight;
    std::function<void(int32_t RoleId, const std::vector<TRoleRight>& Rights)> RightsOfRole;
    /// The members of RoleId; none: no answer came.
    std::function<void(int32_t RoleId, const std::optional<std::vector<int32_t>>& Users)> Members;
    std::function<void(bool Ok, int32_t RoleId, const std::string& Caption, const std::string& Desc)> Renamed;
    std::function<void(bool Ok, int32_t RoleId)> Deleted;
    /// The model's CompanyRoleList and UserRoleList hold the member's roles.
    std::function<void(int32_t UserId, int32_t Eid, int32_t Tag)> MemberRoles;
  };
  TRoleTreeCore(QObject* Owner, TOrgModel& Model, TEvents Events);
  ~TRoleTreeCore() override;

  void AskCatalogue();
  void AskRoles(int32_t Eid);
  void AskRolesOfRight(int32_t RightId, int32_t Eid);
  void AskRightsOfRole(int32_t RoleId);
  void AskMembers(int32_t RoleId, int32_t Eid);
  void Rename(int32_t RoleId, const std::string& Caption, const std::string& Desc, int32_t Eid);
  void Delete(int32_t RoleId);
  void AskMemberRoles(int32_t UserId, int32_t Eid);

 private:
  void OnIdAnswer(TIMPacket* Packet, TIMPacket* Request);
  void OnMemberRoles(TIMPacket* Packet, TIMPacket* Request);

  TOrgModel& FModel;
  TEvents FEvents;
  TRequestQueue* IMHttpTask_ID;
  TRequestQueue* IMHttpTask_Stream;
  TRequestQueue* IMHttpTask;
};

}  // namespace corlane
