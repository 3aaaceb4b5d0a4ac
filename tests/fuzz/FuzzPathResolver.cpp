// The path resolvers: whatever a client names, a result lies inside its folder and holds no
// "." or ".." segment.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/FileUtils.h"
#include "file/FilePaths.h"

namespace {
bool Inside(const std::string& Root, const std::string& Path) {
  // The slash matters: without it /tmp/ab would count as lying inside /tmp/a.
  if (Path != Root && Path.rfind(Root + "/", 0) != 0) return false;
  // Only the part behind Root is split, and whole segments are compared, so a name such as "a..b"
  // is allowed.
  for (const auto& seg : std::filesystem::path(Path.substr(Root.size())))
    if (seg == "." || seg == "..") return false;
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // Set up on the first input and kept, so the folder is created once per process.
  static const std::string root = [] {
    const std::string r = std::filesystem::temp_directory_path().string() + "/orv-fuzz-paths";
    std::filesystem::create_directories(r);
    return r;
  }();
  const std::string_view name(reinterpret_cast<const char*>(Data), Size);
  // An empty result is a valid refusal; only a path that was given out is checked.
  if (auto p = JoinRelativePath(root, name); p && !Inside(root, *p)) __builtin_trap();
  if (auto p = FilePaths::ResolveBagName(root, name); p && !Inside(root, *p)) __builtin_trap();
  if (auto p = FilePaths::PictureFile(root, name); p && !Inside(root, *p)) __builtin_trap();
  return 0;
}
