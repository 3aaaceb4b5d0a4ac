#pragma once
// TCommonObj: arranges the model's departments into trees, edits those trees and fills the
// user directory. Every method that takes a gauge accepts an empty one. Main thread.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console/ui/core/OrgModel.h"

namespace corlane {

/// Progress 0..100 (empty: no progress shown).
using TGauge = std::function<void(int)>;

/// How a department moves onto a target.
enum TMoveKind : int32_t { mkLastChild = 1, mkBefore = 2, mkAfter = 3 };
/// How a department is deleted.
enum TDeleteKind : int32_t { dkKeepChildren = 1, dkSubtree = 2 };

class TCommonObj {
 public:
  TCommonObj() = delete;

  /// Empties the tree and its index, ready for AddChildBuild of each department.
  static void MemTreeBegin(TOrgModel& M);
  /// Builds DepartmentTree from DepartmentList.
  static void MemTreeInit(TOrgModel& M, const TGauge& pb = {});
  /// Places one department under its parent, or at the top level of its company.
  static void AddChildBuild(TOrgModel& M, TDepartment* aBranchPointer);
  /// Places a new department before the sibling aPreData under aParentData.
  static void InsertChildBuild(TOrgModel& M, TDepartment* aPreData, TDepartment* aParentData, TDepartment* aBranchPointer);
  static void InsertNodeToBranch(TOrgModel& M, TDepartment* aBranchPointer, TDepartment* aPreData);
  /// Moves aPointer onto aDestPointer (a department, or a company for mkLastChild) and keeps
  /// the tree, its index and superbm in step. orgDeptkey: the key of the old parent. False
  /// when nothing moved (unknown department, or a target inside the moved subtree).
  static bool MoveNodeToDest(TOrgModel& M, TDepartment* aDestPointer, TDepartment* aPointer, int32_t itag,
                             const std::string& orgDeptkey);
  /// Removes a department (and frees it): "成功", or "失败" when it is not in the model.
  static std::string DeleteMemTree(TOrgModel& M, TDepartment* deptPointer, int32_t itag);
  /// The ids below a department, depth first, children from the last: "9,7"; a leaf gives its
  /// own id, an unknown department empty text.
  static std::string GetMemTreeDeptIDList(const TOrgModel& M, const TDepartment* deptPointer);
  /// Drops a user from the directory (both lists).
  static void DelUserFromEmp(TOrgModel& M, int32_t userid);
  /// The same for many users in one pass over the lists.
  static void DelUsersFromEmp(TOrgModel& M, const std::vector<int32_t>& userids);
  /// 0 "系统集成", 1 "消息门户", -1 otherwise.
  static int32_t getStyleID(const std::string& StyleDesc);

 private:
  static void RemoveFromParent(TOrgModel& M, TDepartment* D);
  static void RemoveFromTop(TOrgModel& M, TDepartment* D);
  static void RemoveOne(TOrgModel& M, TDepartment* D);
  static void DeleteSubtree(TOrgModel& M, TDepartment* D);
};

}  // namespace corlane
