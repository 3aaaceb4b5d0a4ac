/*
 * Holds the members of a group twice, as a list that keeps their order and as a hash for quick
 * tests, and converts the group to and from JSON. Changes to the members have to go through
 * AddMember and RemoveMemeber, or list and hash drift apart. LoadFromFile adds to what is there
 * and clears nothing, so it belongs on a fresh group.
 */
#include "group/IMGroup.h"

#include <algorithm>
#include <exception>

#include "base/FileUtils.h"

namespace {
TJson ToArray(const TStringList& List) {
  TJson a = NewJsonArray();
  for (const auto& s : List) a.push_back(s);
  return a;
}
}  // namespace

bool TIMGroup::IsManager(const std::string& Name) const {
  return std::find(FGroupManagers.begin(), FGroupManagers.end(), Name) != FGroupManagers.end();
}

// insert reports whether the name was new, so a repeated name keeps its first place in the list.
void TIMGroup::AddMember(const std::string& Name) {
  if (FGroupMembersHash.insert(Name).second) FGroupMembers.push_back(Name);
}

// The list is searched only if the hash knew the name. The managers are searched in any case,
// since InitManager can add a name that is not a member.
void TIMGroup::RemoveMemeber(const std::string& Name) {
  if (FGroupMembersHash.erase(Name))
    FGroupMembers.erase(std::remove(FGroupMembers.begin(), FGroupMembers.end(), Name), FGroupMembers.end());
  RemoveManager(Name);
}

void TIMGroup::AddManager(const std::string& Name) {
  if (IsMember(Name) && !IsManager(Name)) FGroupManagers.push_back(Name);
}

void TIMGroup::RemoveManager(const std::string& Name) {
  FGroupManagers.erase(std::remove(FGroupManagers.begin(), FGroupManagers.end(), Name), FGroupManagers.end());
}

void TIMGroup::InitMember(const TJson& Members) {
  if (!Members.is_array()) return;
  for (const auto& m : Members)
    if (m.is_string()) AddMember(m.get<std::string>());
}

// Skips repeats but, unlike AddManager, does not ask for membership, so the order of InitMember
// and InitManager does not matter.
void TIMGroup::InitManager(const TJson& Managers) {
  if (!Managers.is_array()) return;
  for (const auto& m : Managers)
    if (m.is_string() && !IsManager(m.get<std::string>())) FGroupManagers.push_back(m.get<std::string>());
}

// The keys have to match those LoadFromFile reads. FIsTemporary is not written, as SaveToFile
// refuses temporary groups.
TJson TIMGroup::AsSuperobject() const {
  TJson j = NewJsonObject();
  j["ID"] = FGroupID;
  j["Type"] = FGroupType;
  j["Owner"] = FGroupOwner;
  j["Name"] = FGroupName;
  j["Topic"] = FGroupTopic;
  j["Affiche"] = FGroupAffiche;
  j["CreateTime"] = FGroupCreateTime;
  j["Members"] = ToArray(FGroupMembers);
  j["Managers"] = ToArray(FGroupManagers);
  return j;
}

TJson TIMGroup::GetGroupInfo() const {
  TJson j = NewJsonObject();
  j["ID"] = FGroupID;
  j["Name"] = FGroupName;
  j["Managers"] = ToArray(FGroupManagers);
  j["Type"] = FGroupType;
  j["Owner"] = FGroupOwner;
  j["CreateTime"] = FGroupCreateTime;
  j["Topic"] = FGroupTopic;
  j["Affiche"] = FGroupAffiche;
  j["OwnerTrueName"] = FGroupOwnerTrueName;
  return j;
}

// The file is read and parsed before a field is set, so a missing file or a non-object leaves the
// group as it was. The id comes from the argument; the "ID" in the file is ignored.
bool TIMGroup::LoadFromFile(const std::string& AGroupID, const std::string& FileName) {
  try {
    const auto bytes = LoadFileBytes(FileName);
    if (!bytes) return false;
    const TJson j = ParseJson(*bytes);
    if (!j.is_object()) return false;
    FGroupID = AGroupID;
    FGroupName = JsonText(j, "Name");
    FGroupType = JsonInt(j, "Type", 0);
    FGroupOwner = JsonText(j, "Owner");
    FGroupTopic = JsonText(j, "Topic");
    FGroupAffiche = JsonText(j, "Affiche");
    // A missing or non-numeric time becomes 0.
    FGroupCreateTime = j.contains("CreateTime") && j["CreateTime"].is_number() ? j["CreateTime"].get<double>() : 0;
    if (j.contains("Members")) InitMember(j["Members"]);
    if (j.contains("Managers")) InitManager(j["Managers"]);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TIMGroup::SaveToFile(const std::string& FileName, const TGroupFileWriter& Writer) const {
  if (FIsTemporary) return false;
  try {
    // Writes pure ASCII with an indent of two. The replace handler swaps invalid UTF-8 for a
    // replacement character; the default handler would throw, and one bad byte in a topic would
    // keep the group from being saved.
    const std::string text = AsSuperobject().dump(2, ' ', true, TJson::error_handler_t::replace);
    return Writer(FileName, text);
  } catch (const std::exception&) {
    return false;
  }
}
