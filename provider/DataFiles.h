#pragma once
// The files of the data folder beside the server that the library reads and writes. Ids
// that name a folder or file are decimal ids only; other names join a path only as plain
// names (no separator, no "..").
#include <optional>
#include <string>
#include <string_view>

namespace tessaloy {

class TDataFiles {
 public:
  /// Folder: the server's folder, with a trailing '/'.
  explicit TDataFiles(std::string Folder) : FFolder(std::move(Folder)) {}

  /// data/face/<Name>.
  std::optional<std::string> FaceFile(std::string_view Name) const;
  std::string FaceFolder() const { return FFolder + "data/face"; }
  /// data/role/<CompanyId>/<UserId>.
  std::optional<std::string> RoleFile(std::string_view CompanyId, std::string_view UserId) const;
  /// data/Msn/<UserId>.txt.
  std::optional<std::string> MsnFile(std::string_view UserId) const;
  /// data/NewPage/<CompanyId>/newpage.txt.
  std::optional<std::string> NewPageFile(std::string_view CompanyId) const;
  /// data/AddressBook/<UserId> (the folder of one user's book).
  std::optional<std::string> AddressBookFolder(std::string_view UserId) const;
  /// root/Video/broadcast.
  std::string BroadcastFile() const { return FFolder + "root/Video/broadcast"; }
  const std::string& Folder() const { return FFolder; }

 private:
  std::string FFolder;
};

/// WriteWholeFile with FileName's folder created when missing: readers see the old or the
/// new file whole. False on failure.
bool ReplaceFile(const std::string& FileName, std::string_view Bytes);
/// Creates the folder and its parents; false on failure.
bool MakeFolder(const std::string& Folder);

}  // namespace tessaloy
