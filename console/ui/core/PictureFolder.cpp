/*
 * Turns picture names into paths inside the console's image folder, cutting off any directory part
 * first so that lookup and deletion work on the same bare name.
 */
#include "console/ui/core/PictureFolder.h"

#include <filesystem>
#include <system_error>

#include "base/FileUtils.h"
#include "console/ui/core/ConsoleFolder.h"

namespace corlane {

std::string PictureFolder() {
  const std::string folder = ConsoleFolder().ImgFolder();
  // With an error code a failure does not throw; the path is returned even if the folder could not
  // be created.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder;
}

std::string PictureFileName(const std::string& Path) {
  const size_t at = Path.find_last_of("/\\");
  // Both separators count: "a/b\c.bmp" gives "c.bmp", and "a/" gives an empty name.
  return at == std::string::npos ? Path : Path.substr(at + 1);
}

std::optional<std::string> PicturePath(const std::string& Name) {
  const std::string name = PictureFileName(Name);
  if (name == ".") return std::nullopt;
  return JoinPlainName(PictureFolder(), name);
}

void DeletePicture(const std::string& Name) {
  if (PictureFileName(Name) == kDefaultPicture) return;
  if (std::optional<std::string> path = PicturePath(Name)) {
    std::error_code ec;
    std::filesystem::remove(*path, ec);
  }
}

}  // namespace corlane
