#pragma once
// The image of each kind of node the console's trees and lists show. The view trees' own
// numbers (TViewImage) are the first six: 0 a member, 1 and 2 a department collapsed and
// expanded, 3 a view node, 4 a user placed in a view, 6 the placeholder while members load;
// the other kinds follow. Item models give a node's image under NodeImageRole.
#include <QtCore/qnamespace.h>

#include <cstdint>

namespace corlane {

enum TNodeImage : int32_t {
  niUser = 0,
  niDeptClosed = 1,
  niDeptOpen = 2,
  niViewLabel = 3,
  niViewUser = 4,
  niLoading = 6,
  niCompany = 7,
  niView = 8,
  niRole = 9,
  niAllRoles = 10,
  niRight = 11,
  niAllRights = 12,
  niMessage = 13,
};

/// The item-data role under which a model gives a node's TNodeImage.
constexpr int NodeImageRole = Qt::UserRole + 40;

/// A node of a view editor's tree: Image is the number it carries, Kind its record's tag (a
/// TViewNodeKind, or 1 for a company of the organisation).
TNodeImage ViewNodeImage(int32_t Image, int32_t Kind);
/// A node of the roles page's tree by its kind (TRoleNodeKind: -1 all roles, -2 all rights, -3 a
/// role, -4 a right).
TNodeImage RoleNodeImage(int32_t Kind);

}  // namespace corlane
