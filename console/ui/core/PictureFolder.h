#pragma once
// The portal entries' icons: BMP files in the folder img of the console's folder. Every file
// the console reads, writes or deletes there is named by the file-name part of a picture name
// alone. Main thread.
#include <optional>
#include <string>

namespace corlane {

/// The name of the default icon, never fetched, listed or deleted.
constexpr const char* kDefaultPicture = "default.bmp";

/// The picture folder, created when missing (with a trailing '/').
std::string PictureFolder();
/// The file-name part of Name (after the last '/' or '\'), joined to the picture folder;
/// nullopt when that part is no plain file name.
std::optional<std::string> PicturePath(const std::string& Name);
/// The file-name part of a path.
std::string PictureFileName(const std::string& Path);
/// Deletes the picture Name when it exists and is not the default icon.
void DeletePicture(const std::string& Name);

}  // namespace corlane
