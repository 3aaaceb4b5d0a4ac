/*
 * Builds the paths of per-user and per-company files under the server's folder, and writes files
 * there. Each id goes through IdName, so a path is made from the parsed number and not from the
 * caller's text; an id that does not parse gives nullopt. ReplaceFile has MakeFolder create the
 * parent folder before it writes.
 */
#include "DataFiles.h"

#include <filesystem>

#include "IdList.h"
#include "base/FileUtils.h"

namespace tessaloy {

namespace {
// The decimal text of an id, or nullopt; " 12" and "012" name folder "12".
std::optional<std::string> IdName(std::string_view Text) {
  auto id = DecimalId(Text);
  if (!id) return std::nullopt;
  return std::to_string(*id);
}
}  // namespace

std::optional<std::string> TDataFiles::FaceFile(std::string_view Name) const { return JoinPlainName(FaceFolder(), Name); }

std::optional<std::string> TDataFiles::RoleFile(std::string_view CompanyId, std::string_view UserId) const {
  auto company = IdName(CompanyId), user = IdName(UserId);
  if (!company || !user) return std::nullopt;
  return FFolder + "data/role/" + *company + "/" + *user;
}

std::optional<std::string> TDataFiles::MsnFile(std::string_view UserId) const {
  auto user = IdName(UserId);
  if (!user) return std::nullopt;
  return FFolder + "data/Msn/" + *user + ".txt";
}

std::optional<std::string> TDataFiles::NewPageFile(std::string_view CompanyId) const {
  auto company = IdName(CompanyId);
  if (!company) return std::nullopt;
  return FFolder + "data/NewPage/" + *company + "/newpage.txt";
}

std::optional<std::string> TDataFiles::AddressBookFolder(std::string_view UserId) const {
  auto user = IdName(UserId);
  if (!user) return std::nullopt;
  return FFolder + "data/AddressBook/" + *user;
}

bool MakeFolder(const std::string& Folder) {
  std::error_code ec;
  std::filesystem::create_directories(Folder, ec);
  // The answer comes from this check because create_directories also returns false for a folder
  // that already exists. Failures of both calls land in ec.
  return std::filesystem::is_directory(Folder, ec);
}

bool ReplaceFile(const std::string& FileName, std::string_view Bytes) {
  const std::filesystem::path target(FileName);
  // A bare file name has no parent path, so no folder is created for it.
  if (target.has_parent_path() && !MakeFolder(target.parent_path().string())) return false;
  return WriteWholeFile(FileName, Bytes);
}

}  // namespace tessaloy
