#pragma once
// TUserBoxCore: the member picker of one role ("选择用户"). It finds the company's users, loads
// a department's users once ("GetEmployeeInfo", filed in the model), and stores the change of
// the member list: the additions, then the removals, as user-record streams
// ("setemp_roleStream") of at most 1000 records, each after the answer of the one before.
// What was stored stays stored when a stream is refused; the rest goes with the next
// confirmation. Owned by its dialog. Main thread.
#include <QObject>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "console/ui/core/RequestQueue.h"

namespace corlane {

class TOrgModel;
struct TRoleUser;

enum TUserBoxState : int32_t { ubDeptUsers = 0, ubStream = 1 };

/// One stream: users added to or removed from the role.
struct TUserBoxStep {
  bool Add = true;
  std::vector<int32_t> Users;
};

/// Records per stream.
constexpr size_t kUserBoxStreamRecords = 1000;

/// The users of company Eid whose login (ByLogin) or full name is the trimmed Text.
std::vector<TRoleUser*> FindCompanyUsers(const TOrgModel& Model, int32_t Eid, const std::string& Text, bool ByLogin);
/// Every user of company Eid, in the model's order.
std::vector<TRoleUser*> CompanyUsers(const TOrgModel& Model, int32_t Eid);
/// The streams that turn Members (stored, in order) into Chosen: additions in Chosen's
/// order, then removals from the last member to the first, Records to a stream.
std::deque<TUserBoxStep> UserBoxSteps(const std::vector<int32_t>& Chosen, const std::vector<int32_t>& Members,
                                      size_t Records = kUserBoxStreamRecords);
TRequest UserBoxStreamRequest(const TUserBoxStep& Step, int32_t RoleId, int32_t CompanyId);
TRequest UserBoxDeptRequest(int32_t CompanyId, const std::string& Bm);
/// The user ids of a department's answer (none when unreadable; ids 0 left out).
std::vector<int32_t> ParseDeptUserIds(const std::string& Body);

class TUserBoxCore : public QObject {
  Q_OBJECT

 public:
  struct TEvents {
    /// The users of department Bm arrived.
    std::function<void(const std::string& Bm, const std::vector<int32_t>& Users)> DeptUsers;
    /// A stream is being sent.
    std::function<void(bool Add)> Sending;
    /// A stream was stored.
    std::function<void(const TUserBoxStep& Step)> Stored;
    /// A stream was refused (the text to show): the rest waits for the next confirmation.
    std::function<void(const std::string& Text)> Refused;
    /// Every stream was stored.
    std::function<void()> Done;
  };
  /// Members: the role's stored members, in order.
  TUserBoxCore(QObject* Owner, TOrgModel& Model, int32_t RoleId, int32_t CompanyId, std::vector<int32_t> Members, TEvents Events);
  ~TUserBoxCore() override;

  /// Department Bm pressed: its users when they are known; else (and when it was the last
  /// pressed) none, and they are asked for once.
  std::optional<std::vector<int32_t>> OpenDept(const std::string& Bm);
  /// Stores the change to Chosen; false when nothing is to be sent (or streams are under way).
  bool Confirm(const std::vector<int32_t>& Chosen);
  /// Streams still to be stored.
  size_t StreamsLeft() const { return FSteps.size(); }
  const std::vector<int32_t>& Members() const { return FMembers; }
  /// The answer handlers (tests dispatch to them).
  TStateDispatcher& Routes() { return FTask->Routes(); }

 private:
  std::string LoadKey(const std::string& Bm) const;
  void SendStep();
  void OnDeptUsers(TIMPacket* Packet, TIMPacket* Request);
  void OnStream(TIMPacket* Packet);

  TOrgModel& FModel;
  int32_t FRoleId, FCompanyId;
  TRequestQueue* FTask;
  TEvents FEvents;
  std::vector<int32_t> FMembers;    // stored, in order
  std::vector<std::string> FAsked;  // load keys this picker asked for
  std::string FLastKey;
  std::deque<TUserBoxStep> FSteps;
};

}  // namespace corlane
