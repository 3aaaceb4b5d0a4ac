#pragma once
// Tfrmrole_right_option "角色权限设置": the rights catalogue with check boxes under "全部权限"
// (right id 1) and the eleven limits of a role. "确定(&O)" waits for the stored limits to be
// read ("RoleRightLimit" action 0); without that answer it still confirms the rights, but
// hands back no limits. A top-level window of its own (its own task-bar entry). Main thread.
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "console/ui/pages/AppForm.h"

class QComboBox;
class QPushButton;
class QTreeWidget;

namespace corlane {

class TRoleLimitCore;
struct TRightRec;

class Tfrmrole_right_option : public TfrmAppForm {
  Q_OBJECT

 public:
  /// The limit keys in their stored order.
  static const std::vector<std::string>& LimitKeys();

  Tfrmrole_right_option(int32_t CompanyId, int32_t RoleId);

  /// The catalogue's rights, those in Ticked ticked; then asks for the stored limits.
  void InitRightAndOption(const std::vector<TRightRec*>& Rights, const std::set<int32_t>& Ticked);
  /// The ticked rights in tree order (id, caption); the root is id 1 "全部权限".
  std::vector<std::pair<int32_t, std::string>> CheckedRights() const;
  /// The eleven limit texts as a JSON array text (a box not a number gives 50); empty when the
  /// stored limits were never read.
  std::string SaveLimitOptionToRoleToJson() const;
  /// Whether the stored limits were read.
  bool LimitsRead() const { return FLimitsRead; }

  QTreeWidget* tv_right;
  std::map<std::string, QComboBox*> FRightLimitMap;
  QPushButton* btn_ok;
  QPushButton* btn_cancel;
  int32_t companyid;
  int32_t groleid;

 private:
  void OnLimits(bool Read, const std::map<std::string, std::string>& Limits);

  TRoleLimitCore* FCore;
  bool FLimitsRead = false;
};

}  // namespace corlane
