#pragma once
// TIMGroup: one chat group: owner, name, topic, notice, members and managers. Persistent
// groups live in one JSON file each; temporary ones only in memory.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/SuperObjectEx.h"
#include "base/TextUtils.h"
#include "base/TimeUtilsEx.h"

/// Writes a whole file so that a failure leaves the previous one whole; false on failure.
using TGroupFileWriter = std::function<bool(const std::string& FileName, std::string_view Bytes)>;

class TIMGroup {
 public:
  std::string FGroupID;
  std::string FGroupOwner;
  /// Memory only: not in the file.
  std::string FGroupOwnerTrueName;
  std::string FGroupName;
  std::string FGroupTopic;
  TDateTime FGroupCreateTime = 0;
  std::string FGroupAffiche;
  int32_t FGroupType = 0;
  TStringList FGroupMembers;
  std::unordered_set<std::string> FGroupMembersHash;
  TStringList FGroupManagers;
  bool FIsTemporary = false;

  bool IsMember(const std::string& Name) const { return FGroupMembersHash.count(Name) != 0; }
  bool IsManager(const std::string& Name) const;
  void AddMember(const std::string& Name);
  /// Removes Name from the members and the managers.
  void RemoveMemeber(const std::string& Name);
  /// Only for a member that is not a manager yet.
  void AddManager(const std::string& Name);
  void RemoveManager(const std::string& Name);
  /// Appends the string elements of a JSON array, each once.
  void InitMember(const TJson& Members);
  void InitManager(const TJson& Managers);

  /// The file's object.
  TJson AsSuperobject() const;
  /// The information object of answers (no members).
  TJson GetGroupInfo() const;
  /// Reads FileName as this group's file, the id being AGroupID; false when it is missing,
  /// not a JSON object or unreadable.
  bool LoadFromFile(const std::string& AGroupID, const std::string& FileName);
  /// False for a temporary group and when Writer fails.
  bool SaveToFile(const std::string& FileName, const TGroupFileWriter& Writer) const;
};
