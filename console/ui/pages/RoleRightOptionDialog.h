#pragma once
// Tfrmrole_right_option "角色权限设置": the rights catalogue with check boxes under "全部权限"
// (right id 1) and the eleven limits of a role. "确定(&O)" waits for the stored limits to be
// read ("RoleRightLimit" action 0); without that answer it still confirms the rights, but
// hands back no limits. Main thread.
#include <QDialog>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QPushButton;
class QTreeWidget;

namespace corlane {

class TIMPacket;
class TRequestQueue;
struct TRightRec;

class Tfrmrole_right_option : public QDialog {
  Q_OBJECT

 public:
  /// The limit keys in their stored order.
  static const std::vector<std::string>& LimitKeys();

  Tfrmrole_right_option(int32_t CompanyId, int32_t RoleId, QWidget* AParent = nullptr);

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
  void OnLimits(TIMPacket* Packet, TIMPacket* Request);

  TRequestQueue* IMHttpTask_Limit;
  bool FLimitsRead = false;
};

}  // namespace corlane
