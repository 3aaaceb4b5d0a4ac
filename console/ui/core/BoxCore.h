#pragma once
// TBoxCore: the requests and answers of the company rename, department add and edit and
// user deletion pages (one queue, "CurrProcessState" 0 company, 1 user delete, 2 department
// edit, 3 department add), and the sibling orders they decide ("DepartmentSort", on a queue
// of its own that outlives the dialog until it has sent them). The model changes only on
// success; each answer reaches the dialog with the text to show. Owned by its dialog. Main
// thread.
#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/ui/core/RequestQueue.h"

namespace corlane {

class TOrgModel;
struct TDepartment;
struct TEmployee;

enum TBoxState : int32_t { bsCompany = 0, bsEmpDelete = 1, bsDeptEdit = 2, bsDeptAdd = 3 };

/// Comma-separated ids and back ("" is no id).
std::vector<std::string> SplitIds(const std::string& List);
std::string JoinIds(const std::vector<std::string>& Ids);
/// The entries under Parent: a department's children, or a company's top departments.
std::vector<TDepartment*> ChildEntries(const TOrgModel& Model, const TDepartment* Parent);

/// What a typed name leads to: send it, nothing (empty or unchanged), or a refusal's Text.
struct TNameCheck {
  enum TVerdict { Send, Empty, Unchanged, Refused } Verdict = Send;
  std::string Text;
};
/// The new name (trimmed) of company Eid, now Caption: no other company may have it.
TNameCheck CheckCompanyName(const TOrgModel& Model, int32_t Eid, const std::string& Caption, const std::string& Name);
/// A department's name (trimmed) among its siblings' names and under a parent named Parent.
TNameCheck CheckDeptName(const std::string& Name, const std::vector<std::string>& Siblings, const std::string& Parent);

TRequest CompanyRenameRequest(int32_t Eid, const std::string& Name);
/// New department Name under SuperDept ("" for the company) of Eid, for record Ref, placed
/// before sibling Before ("" last).
TRequest DeptAddRequest(int32_t Eid, const std::string& SuperDept, const std::string& Name, int32_t Ref,
                        const std::string& Before);
/// Department Bm renamed and maybe moved: List the new order of its siblings ("" unmoved).
TRequest DeptEditRequest(int32_t Eid, const std::string& Bm, const std::string& Name, const std::string& SuperDept, int32_t Ref,
                         const std::string& List, const std::string& Before);
/// The edit of Dept: renamed Name under Parent (OrigParent: where it is now), before Before
/// (one of Siblings, the entries under Parent other than Dept; nil: last). None when nothing
/// changed.
std::optional<TRequest> DeptEditPlan(const TOrgModel& Model, const TDepartment& Dept, const std::string& Name,
                                     const TDepartment& Parent, const TDepartment* OrigParent,
                                     const std::vector<TDepartment*>& Siblings, const TDepartment* Before);
TRequest DeptSortRequest(int32_t Eid, const std::string& SuperDept, const std::string& List);
/// Users (ids, comma-separated) out of department Dept of Eid, or (Tag 1) out of everything.
TRequest EmpDeleteRequest(const std::string& Users, int32_t Eid, const std::string& Dept, int32_t Tag);

class TBoxCore : public QObject {
  Q_OBJECT

 public:
  struct TEvents {
    std::function<void(bool Ok, const std::string& Text, int32_t Eid)> Company;
    /// D was added under Parent (Ok), or refused (D is gone).
    std::function<void(bool Ok, const std::string& Text, TDepartment* D, TDepartment* Parent)> DeptAdded;
    std::function<void(bool Ok, const std::string& Text, TDepartment* D)> DeptEdited;
    /// The users left department Dept of Eid (or everything).
    std::function<void(bool Ok, const std::string& Text, int32_t Eid, const std::string& Dept)> EmpsDeleted;
  };
  /// Keeper holds the sort queue after the dialog when orders are still to be sent.
  TBoxCore(QObject* Owner, TOrgModel& Model, QObject* Keeper, TEvents Events);
  ~TBoxCore() override;

  void RenameCompany(int32_t Eid, const std::string& Name);
  /// A new department Name under Parent (a company or a department), before Before (nil: last).
  void AddDept(TDepartment& Parent, const std::string& Name, const TDepartment* Before);
  /// Sends the edit DeptEditPlan makes; false when nothing changed (nothing is sent).
  bool EditDept(TDepartment& Dept, const std::string& Name, TDepartment& Parent, TDepartment* OrigParent,
                const std::vector<TDepartment*>& Siblings, TDepartment* Before);
  /// Rows (the first names the department) out of their department, or (Tag 1) everything.
  void DeleteEmployees(const std::vector<const TEmployee*>& Rows, int32_t Tag);

 private:
  void OnCompany(TIMPacket* Packet, TIMPacket* Request);
  void OnDeptAdd(TIMPacket* Packet, TIMPacket* Request);
  void OnDeptEdit(TIMPacket* Packet, TIMPacket* Request);
  void OnEmpDelete(TIMPacket* Packet, TIMPacket* Request);
  void NumberSiblings(const std::vector<std::string>& Ids, int32_t Eid);

  TOrgModel& FModel;
  QObject* FKeeper;
  TEvents FEvents;
  TRequestQueue* IMHttpTask;
  TRequestQueue* IMHttpTask_Sort;
};

}  // namespace corlane
