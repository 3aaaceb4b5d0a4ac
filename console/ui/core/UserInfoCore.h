#pragma once
// TUserInfoCore: the user page's requests and answers on the main window's queue: the
// departments of the user shown and adding or removing one ("EmpInDepts"), the login name's
// check ("EmpUserNameCheck"), saving the page ("EmployeeEdit") and the weight
// ("SetUserPowerID"). A request carries the page as it was sent, so its answer applies what
// was sent; the cache changes only when the server says "成功". Main thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/ui/core/RequestQueue.h"
#include "console/ui/core/UserPageValues.h"

namespace corlane {

class TOrgModel;
class TStateDispatcher;
struct TEmployee;

/// The main window's request states this page sends.
enum TUserPageState : int32_t {
  usAddDept = 0,
  usDelDept = 1,
  usNameCheck = 2,
  usEmployeeEdit = 3,
  usUserDepts = 4,
  usPowerID = 7,
};

/// What a refusal refuses.
enum class TUserRefusal { AddDept, DelDept, UserName, RealName, NameTaken, Edit, Power };

/// The departments of UserId in company Eid.
TRequest UserDeptsRequest(int32_t Eid, int32_t UserId);
/// UserId, now in department FromBm, into NewBm too (Path: the department's path shown).
TRequest AddDeptRequest(int32_t Eid, int32_t UserId, const std::string& FromBm, const std::string& NewBm, const std::string& Sort,
                        const std::string& Path);
TRequest DelDeptRequest(int32_t Eid, int32_t UserId, const std::string& Bm);
TRequest NameCheckRequest(const std::string& UserName, int32_t Eid);
/// The page V of record Ref (user UserId of company Eid).
TRequest EmployeeEditRequest(int32_t UserId, int32_t Eid, const TUserPageValues& V, int32_t Ref);
/// The weight as typed (Power) of record Ref, the page V with it.
TRequest PowerRequest(int32_t UserId, const std::string& DeptId, int32_t Eid, const std::string& Power, const TUserPageValues& V,
                      int32_t Ref);

/// The department ids of a "EmpInDepts" answer's "result" (comma-separated); none when empty.
std::optional<std::vector<std::string>> ParseUserDepts(const std::string& Result);
/// Whether an "EmpUserNameCheck" answer says the name is taken (a Boolean, or the text "true").
bool NameTaken(const TJson& AnswerHeads);
/// The check of the page before a save: the login name and the real name (trimmed) are needed.
std::optional<std::pair<TUserRefusal, std::string>> CheckUserPage(const TUserPageValues& V);

class TUserInfoCore {
 public:
  struct TEvents {
    /// The departments of the user shown (none: the answer named none).
    std::function<void(const std::optional<std::vector<std::string>>& Depts)> Depts;
    /// UserId is in Bm too (before the cache copies the record).
    std::function<void(int32_t UserId, const std::string& Bm, const std::string& Path)> DeptAdded;
    /// UserId left Bm (before the cache drops the record).
    std::function<void(int32_t UserId, const std::string& Bm)> DeptRemoved;
    /// The login name is free: the page may be saved.
    std::function<void()> NameFree;
    /// The server took the page; Emp: the record it changed (nil when it is gone); Text to show.
    std::function<void(TEmployee* Emp, const std::string& Text)> Saved;
    /// The server took the weight of Emp (applied to the cache).
    std::function<void(TEmployee* Emp)> PowerSaved;
    /// The text to show; Emp: the record concerned, when known.
    std::function<void(TUserRefusal What, const std::string& Text, TEmployee* Emp)> Refused;
  };
  TUserInfoCore(TOrgModel& Model, TRequestQueue& Queue, TStateDispatcher& Dispatcher, TEvents Events);

  /// Asks for the departments of Emp.
  void AskDepts(const TEmployee& Emp);
  /// The current user into department Bm as well.
  void AddDept(const std::string& Bm, const std::string& Sort, const std::string& Path);
  void RemoveDept(const std::string& Bm);
  /// Saves the page V of Emp: checks it, then checks a changed login name first.
  void Save(TEmployee& Emp, const TUserPageValues& V);
  /// Saves the page V of Emp without the name check.
  void Edit(TEmployee& Emp, const TUserPageValues& V);
  /// The weight as typed, when it is a number other than Emp's.
  void SetPower(TEmployee& Emp, const std::string& Power, const TUserPageValues& V);

 private:
  void OnAddDept(TIMPacket* Packet, TIMPacket* Request);
  void OnDelDept(TIMPacket* Packet, TIMPacket* Request);
  void OnEmployeeEdit(TIMPacket* Packet, TIMPacket* Request);
  void OnPower(TIMPacket* Packet, TIMPacket* Request);

  TOrgModel& FModel;
  TRequestQueue& FQueue;
  TEvents FEvents;
};

}  // namespace corlane
