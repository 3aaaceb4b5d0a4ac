/*
 * Reads, writes and measures files and folders, finds the running program's folder and name, and
 * joins folders with names or relative paths. Failures are reported through the result (false,
 * nullopt, 0 or empty text). The path helpers build on each other: JoinPlainName accepts a single
 * name that passes IsPlainName, while JoinRelativePath resolves the segments itself and then has
 * IsInsideFolder confirm the result against the links on disk.
 */
#include "base/FileUtils.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

bool SaveTextFileUtf8(const std::string& FileName, std::string_view Text, bool Append) {
  try {
    std::ofstream f(FileName, std::ios::binary | (Append ? std::ios::app : std::ios::trunc));
    if (!f) return false;
    // Only a rewrite starts with the BOM; on appending it would end up in the middle of the text.
    if (!Append) f.write("\xEF\xBB\xBF", 3);
    f.write(Text.data(), static_cast<std::streamsize>(Text.size()));
    // Flushing here lets an error of the buffered write show in the result.
    return static_cast<bool>(f.flush());
  } catch (...) {
    return false;
  }
}

bool WriteWholeFile(const std::string& FileName, std::string_view Bytes, unsigned Mode) {
  // The temporary file lies in the same folder because rename cannot cross file systems. mkstemp
  // replaces the X's in place, so tmp holds the real name afterwards.
  std::string tmp = FileName + ".XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return false;
  // mkstemp creates the file for its owner alone; fchmod sets exactly Mode, whatever the umask.
  bool ok = ::fchmod(fd, static_cast<mode_t>(Mode)) == 0;
  // write may take only a part: if 4 of 10 bytes went out, the next round continues at offset 4
  // with 6 left.
  for (size_t done = 0; ok && done < Bytes.size();) {
    const ssize_t n = ::write(fd, Bytes.data() + done, Bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // The bytes must be on disk before the rename, or a crash could leave the new name on incomplete
  // content.
  ok = ok && ::fsync(fd) == 0;
  // close stands first so that it runs even when an earlier step failed.
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(tmp.c_str(), FileName.c_str()) == 0;
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder.
  const fs::path folder = fs::path(FileName).parent_path();
  // Flushing the folder does not affect the result, since FileName has already been replaced.
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

std::optional<std::string> LoadFileBytes(const std::string& FileName) {
  std::ifstream f(FileName, std::ios::binary);
  if (!f) return std::nullopt;
  std::ostringstream ss;
  // For an empty file this sets the fail bit on ss, not on f, so the result is an empty string and
  // not nullopt.
  ss << f.rdbuf();
  if (f.bad()) return std::nullopt;
  return ss.str();
}

std::string LoadTextFileUtf8(const std::string& FileName) {
  auto bytes = LoadFileBytes(FileName);
  if (!bytes) return {};
  // A file shorter than three bytes is compared with what it has and so does not match.
  if (bytes->compare(0, 3, "\xEF\xBB\xBF") == 0) bytes->erase(0, 3);
  return *bytes;
}

// 0 stands for an empty file and for a failed lookup alike.
int64_t FileSizeOf(const std::string& FileName) {
  struct stat st {};
  return ::stat(FileName.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

int64_t FileHandleSize(int Handle) {
  struct stat st {};
  return ::fstat(Handle, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

// On failure Handle is -1, which CloseFileHandle ignores.
bool OpenFileForRead(const std::string& FileName, int& Handle) {
  Handle = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  return Handle >= 0;
}

void CloseFileHandle(int Handle) {
  if (Handle >= 0) ::close(Handle);
}

// Errors are dropped, so a folder that could not be fully removed goes unreported.
void DeleteDirectory(const std::string& Folder) {
  std::error_code ec;
  fs::remove_all(Folder, ec);
}

int64_t DirectorySize(const std::string& Folder) {
  std::error_code ec;
  int64_t total = 0;
  if (!fs::is_directory(Folder, ec)) return 0;
  // An error while walking ends the loop and returns the sum so far; e2 keeps errors of a single
  // file from ending it.
  for (auto it = fs::recursive_directory_iterator(Folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code e2;
    if (it->is_regular_file(e2)) total += static_cast<int64_t>(it->file_size(e2));
  }
  return total;
}

std::string ProgramFolder() {
  // The program's file does not change while it runs: looked up once.
  static const std::string folder = [] {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::string("./");
    std::string f = exe.parent_path().string();
    if (f.empty() || f.back() != '/') f += '/';
    return f;
  }();
  return folder;
}

std::string ProgramName() {
  static const std::string name = [] {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("program") : exe.stem().string();
  }();
  return name;
}

bool IsPlainName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0') return false;
  // Stricter than a path needs: a name like "a..b" is refused too.
  return name.find("..") == std::string_view::npos;
}

std::optional<std::string> JoinPlainName(const std::string& folder, std::string_view name) {
  if (!IsPlainName(name)) return std::nullopt;
  std::string out = folder;
  if (!out.empty() && out.back() != '/') out += '/';
  out.append(name);
  return out;
}

// Compares component by component, not as text, so "/a/bc" does not count as inside "/a/b".
// weakly_canonical resolves links in the part that exists and only tidies the rest, so path need
// not exist yet.
bool IsInsideFolder(const std::string& folder, const std::string& path) {
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(fs::path(folder), ec);
  if (ec || root.empty()) return false;
  const fs::path p = fs::weakly_canonical(fs::path(path), ec);
  if (ec) return false;
  auto r = root.begin(), q = p.begin();
  for (; r != root.end(); ++r, ++q) {
    if (r->empty()) continue;  // the trailing "" of "/a/b/"
    if (q == p.end() || *r != *q) return false;
  }
  return true;
}

// Segments are collected on a stack: "a\..\b/c" pushes a, drops it at "..", then pushes b and c,
// giving folder/b/c. A ".." on an empty stack would leave folder and refuses at once.
std::optional<std::string> JoinRelativePath(const std::string& folder, std::string_view path) {
  std::vector<std::string_view> segs;
  size_t b = 0;
  // b may equal the size, which yields one last empty segment that is skipped; this also covers an
  // empty path.
  while (b <= path.size()) {
    size_t e = path.find_first_of("\\/", b);
    if (e == std::string_view::npos) e = path.size();
    const std::string_view seg = path.substr(b, e - b);
    b = e + 1;
    if (seg.empty() || seg == ".") continue;
    if (seg.size() > 255 || seg.find(':') != std::string_view::npos || seg.find('\0') != std::string_view::npos)
      return std::nullopt;
    if (seg == "..") {
      if (segs.empty()) return std::nullopt;
      segs.pop_back();
      continue;
    }
    segs.push_back(seg);
  }
  std::string out = folder;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  for (const auto& s : segs) {
    out += '/';
    out.append(s);
  }
  // The segments alone cannot show a link below folder that leads elsewhere; this check resolves
  // it.
  if (!IsInsideFolder(folder, out)) return std::nullopt;
  return out;
}
