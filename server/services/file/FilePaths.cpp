/*
 * Maps names sent by clients to paths under a root folder, or refuses them. Bag ids and picture
 * names both pass through Cut, which slices the name into folder levels and checks each slice and
 * the resulting path.
 */
#include "file/FilePaths.h"

#include <filesystem>

#include "base/FileUtils.h"
#include "base/Identifiers.h"

namespace FilePaths {
namespace {
bool GoodSegment(std::string_view s) { return IsPlainName(s) && s.find(':') == std::string_view::npos; }

std::optional<std::string> Cut(const std::string& Root, std::string_view Name, bool WholeLast) {
  // Bag "20240115abc" gives 2024/01/15/abc, picture "20240115a" gives 2024/01/15/20240115a. substr
  // throws when it starts past the end, so callers check the minimum length first.
  const std::string_view segs[] = {Name.substr(0, 4), Name.substr(4, 2), Name.substr(6, 2), WholeLast ? Name : Name.substr(8)};
  std::string out = Root;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  for (const auto& s : segs) {
    if (!GoodSegment(s)) return std::nullopt;
    out += '/';
    out.append(s);
  }
  // The folder the name lands in, links resolved, must lie inside Root.
  if (!IsInsideFolder(Root, std::filesystem::path(out).parent_path().string())) return std::nullopt;
  // The last segment may itself exist as a link, so the full path is checked as well as its
  // folder.
  if (!IsInsideFolder(Root, out)) return std::nullopt;
  return out;
}
}  // namespace

std::optional<std::string> BagFolder(const std::string& Root, std::string_view BagId) {
  if (BagId.size() < kMinBagId) return std::nullopt;
  return Cut(Root, BagId, false);
}

std::string_view BagRelativePart(std::string_view Name) {
  const size_t p = Name.find('\\');
  return p == std::string_view::npos ? std::string_view() : Name.substr(p + 1);
}

std::optional<std::string> ResolveBagName(const std::string& Root, std::string_view Name) {
  const size_t p = Name.find('\\');
  // Without a backslash p is npos, so the whole name is the id and the relative part is empty.
  auto bag = BagFolder(Root, Name.substr(0, p));
  if (!bag) return std::nullopt;
  return JoinRelativePath(*bag, BagRelativePart(Name));
}

std::optional<std::string> PictureFile(const std::string& Root, std::string_view Name) {
  if (Name.size() < kMinPictureName) return std::nullopt;
  return Cut(Root, Name, true);
}

std::string NewPartName() { return ":part" + NewGuidString(); }

bool IsPartName(std::string_view FileName) { return FileName.find(':') != std::string_view::npos; }
}  // namespace FilePaths
