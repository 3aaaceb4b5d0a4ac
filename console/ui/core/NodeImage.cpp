#include "console/ui/core/NodeImage.h"

#include "console/ui/core/ViewSave.h"

namespace corlane {

TNodeImage ViewNodeImage(int32_t Image, int32_t Kind) {
  switch (Image) {
    case viMember:
      return niUser;
    case viDeptClosed:
    case viDeptOpen:  // the organisation tree: companies (tag 1, or -5 once placed in a view) too
      return Kind == 1 || Kind == vkCompany ? niCompany : static_cast<TNodeImage>(Image);
    case viUser:
      return niViewUser;
    case viLoading:
      return niLoading;
    default:
      break;
  }
  // The view's nodes share one number; each kind keeps its own look.
  switch (Kind) {
    case vkView:
      return niView;
    case vkDepartment:
      return niDeptClosed;
    case vkCompany:
      return niCompany;
    default:
      return niViewLabel;
  }
}

TNodeImage RoleNodeImage(int32_t Kind) {
  switch (Kind) {
    case -1:
      return niAllRoles;
    case -2:
      return niAllRights;
    case -4:
      return niRight;
    default:
      return niRole;
  }
}

}  // namespace corlane
