#pragma once
// Where the file and picture file services keep what clients send: bag folders under
// data/OfflineFileBag, pictures under data/OffLineFile. Every name from a client joins a path
// only here.
#include <optional>
#include <string>
#include <string_view>

namespace FilePaths {
/// Bag ids shorter than this have no folder; picture names shorter than kMinPictureName no file.
inline constexpr size_t kMinBagId = 10;
inline constexpr size_t kMinPictureName = 9;

/// Root/B[1..4]/B[5..6]/B[7..8]/B[9..end] of a bag id B (characters counted from 1), each
/// segment a plain name without ':', the folder (links resolved) inside Root; else nullopt.
std::optional<std::string> BagFolder(const std::string& Root, std::string_view BagId);
/// A bag name "id\relative": the bag folder of id joined with the relative part
/// (JoinRelativePath: an empty part names the bag folder itself); else nullopt.
std::optional<std::string> ResolveBagName(const std::string& Root, std::string_view Name);
/// The relative part of a bag name: what follows its first '\' (empty when there is none).
std::string_view BagRelativePart(std::string_view Name);
/// Root/N[1..4]/N[5..6]/N[7..8]/N of a picture name N, N a plain name without ':', its folder
/// (links resolved) inside Root; else nullopt.
std::optional<std::string> PictureFile(const std::string& Root, std::string_view Name);

/// A new name for an upload's file while its content arrives, in the folder of its final name.
/// It holds ':', which no name from a client resolves to, so the file is never served or
/// listed before it takes its final name.
std::string NewPartName();
/// Whether a file name in a service's folders is such a part file.
bool IsPartName(std::string_view FileName);
}  // namespace FilePaths
