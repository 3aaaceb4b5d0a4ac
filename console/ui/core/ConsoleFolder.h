#pragma once
// TConsoleFolder: the folder the console's files live in (the program's own, or a test's):
// zvserver.ini, iplist, keys.ini and img. Main thread.
#include <string>

namespace corlane {

class TConsoleFolder {
 public:
  /// Folder with or without a trailing '/'.
  explicit TConsoleFolder(std::string Folder);

  const std::string& Path() const { return FFolder; }
  std::string File(const std::string& Name) const { return FFolder + Name; }
  std::string ZvServerIni() const { return File("zvserver.ini"); }
  std::string IpList() const { return File("iplist"); }
  std::string KeysIni() const { return File("keys.ini"); }
  std::string ImgFolder() const { return File("img/"); }

 private:
  std::string FFolder;
};

/// The process's folder: the program's unless a test set another.
const TConsoleFolder& ConsoleFolder();
void SetConsoleFolder(const std::string& Folder);

}  // namespace corlane
