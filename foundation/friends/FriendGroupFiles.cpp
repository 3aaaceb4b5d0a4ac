/*
 * Keeps the friend groups of each user as a JSON file, spread over numbered subfolders by a hash
 * of the user name, with a bounded cache of parsed files in front. A change takes the file's lock,
 * reads the current groups, lets the callback edit them, writes a temporary file, renames it over
 * the old one and caches the result. FCacheLock guards the cache map and its byte count, whereas
 * the lock file orders writers, also across processes.
 */
#include "friends/FriendGroupFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <thread>

#include "base/FileUtils.h"
#include "base/TextUtils.h"

namespace {
constexpr int32_t kBuckets = 64;

/// Writes Text to "<File>.tmp" (the caller holds the file's lock); with Sync the data
/// reaches the disk before the name is returned. Empty on failure.
std::string WriteTemp(const std::string& File, const std::string& Text, bool Sync) {
  const std::string tmp = File + ".tmp";
  mode_t mode = 0644;
  struct stat st {};
  // The replacement is a new file, so it asks for the permission bits of the one it replaces; 0644
  // serves a first write.
  if (::stat(File.c_str(), &st) == 0) mode = st.st_mode & 0777;
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return {};
  bool ok = true;
  for (size_t done = 0; ok && done < Text.size();) {
    const ssize_t n = ::write(fd, Text.data() + done, Text.size() - done);
    // A write may take only part of the text, so the loop goes on from done, and an interrupted
    // call is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  // Synced before the rename, as a crash could otherwise leave the final name on a file whose data
  // never reached the disk.
  if (ok && Sync && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    ::unlink(tmp.c_str());
    return {};
  }
  return tmp;
}

// Both names lie in the same folder, so rename swaps the file in one step. On failure the old file
// stays and the temporary one is removed.
bool Replace(const std::string& Tmp, const std::string& File) {
  if (::rename(Tmp.c_str(), File.c_str()) == 0) return true;
  ::unlink(Tmp.c_str());
  return false;
}
}  // namespace

// The advisory lock of one friend-group file, "<file>.lock", held while it lives.
class TFriendGroupFiles::TLockedFile {
 public:
  explicit TLockedFile(const std::string& File) {
    // The lock needs a file of its own: Replace puts a new inode under the data file's name, and a
    // lock on the data file would stay with the old inode.
    FFd = ::open((File + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (FFd < 0) return;
    while (::flock(FFd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      ::close(FFd);
      FFd = -1;
      return;
    }
  }
  ~TLockedFile() {
    if (FFd >= 0) ::close(FFd);  // closing lets go of the lock
  }
  TLockedFile(const TLockedFile&) = delete;
  TLockedFile& operator=(const TLockedFile&) = delete;
  bool Locked() const { return FFd >= 0; }

 private:
  int FFd = -1;
};

TFriendGroupFiles::TFriendGroupFiles(std::string ServerFolder, size_t CacheEntries)
    : FRoot(ServerFolder + "data/UserFriends"), FCacheEntries(CacheEntries) {}

// The user name becomes part of a path, so one that fails IsPlainName gets no file: Load then
// returns an empty array and ChangeFile reports failure.
std::optional<std::string> TFriendGroupFiles::FileName(std::string_view User) const {
  if (!IsPlainName(User)) return std::nullopt;
  return JoinPlainName(FRoot + "/" + std::to_string(StringHashMod(User, kBuckets)), std::string(User) + ".txt");
}

std::optional<TFriendGroupFiles::TStamp> TFriendGroupFiles::StampOf(const std::string& File) {
  struct stat st {};
  if (::stat(File.c_str(), &st) != 0) return std::nullopt;
  TStamp s;
  s.Dev = st.st_dev;
  s.Ino = st.st_ino;
  s.Size = st.st_size;
  s.MtimeNs = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  s.CtimeNs = int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
  return s;
}

TJson TFriendGroupFiles::Read(const std::string& File, bool& Existed) {
  // The stamp is taken before the bytes are read. If the file is replaced in between, newer groups
  // sit under an older stamp and the next call reads again; the other order could tie old groups
  // to the new stamp.
  const std::optional<TStamp> stamp = StampOf(File);
  Existed = stamp.has_value();
  std::unique_lock<std::mutex> g(FCacheLock);
  if (!stamp) {
    Forget(File);
    return NewJsonArray();
  }
  auto it = FCache.find(File);
  if (it != FCache.end() && it->second.Stamp == *stamp) return it->second.Groups;
  // Loading and parsing run without the cache lock, so a slow file does not hold up readers of
  // others.
  g.unlock();
  const std::optional<std::string> bytes = LoadFileBytes(File);
  TJson groups = bytes ? ParseJson(*bytes) : TJson();
  // Unreadable or non-array content counts as no groups, yet Existed stays true.
  if (!groups.is_array()) groups = NewJsonArray();
  g.lock();
  Keep(File, *stamp, groups);
  return groups;
}

void TFriendGroupFiles::Remember(const std::string& File, const TJson& Groups) {
  // ChangeFile still holds the file's lock here, so the new stamp belongs to the groups just
  // written.
  const std::optional<TStamp> stamp = StampOf(File);
  std::lock_guard<std::mutex> g(FCacheLock);
  if (!stamp) {
    Forget(File);
    return;
  }
  Keep(File, *stamp, Groups);
}

// Callers hold FCacheLock. The size taken off is the one Keep added, which keeps FCacheBytes equal
// to the sum of the cached stamps' sizes.
void TFriendGroupFiles::Forget(const std::string& File) {
  if (auto old = FCache.find(File); old != FCache.end()) {
    FCacheBytes -= old->second.Stamp.Size;
    FCache.erase(old);
  }
}

void TFriendGroupFiles::Keep(const std::string& File, const TStamp& Stamp, const TJson& Groups) {
  // Under FCacheLock.
  Forget(File);
  if (Stamp.Size > kMaxCachedFile) return;  // read again each time: a large file is no memory kept for good
  // A full cache is emptied whole, and files come back as they are read. The old entry was dropped
  // above, so refreshing a cached file does not count as one more.
  if (FCache.size() >= FCacheEntries || FCacheBytes + Stamp.Size > kMaxCacheBytes) {
    FCache.clear();
    FCacheBytes = 0;
  }
  FCache[File] = TCached{Stamp, Groups};
  FCacheBytes += Stamp.Size;
}

TJson TFriendGroupFiles::Load(std::string_view User) {
  const std::optional<std::string> file = FileName(User);
  if (!file) return NewJsonArray();
  bool existed = false;
  return Read(*file, existed);  // files are only ever replaced whole: no lock needed to read
}

bool TFriendGroupFiles::ChangeFile(std::string_view User, const TChange& Change, bool Sync) {
  const std::optional<std::string> file = FileName(User);
  if (!file) return false;
  std::error_code ec;
  // The folder must exist before the lock file can be created; a failure here shows up as a lock
  // that is not taken.
  std::filesystem::create_directories(std::filesystem::path(*file).parent_path(), ec);
  TLockedFile lock(*file);
  if (!lock.Locked()) return false;
  bool existed = false;
  TJson groups = Read(*file, existed);
  // A callback that returns false leaves the file untouched, which counts as success.
  if (!Change(groups, existed)) return true;
  const std::string tmp = WriteTemp(*file, JsonToAscii(groups), Sync);
  if (tmp.empty() || !Replace(tmp, *file)) return false;
  Remember(*file, groups);
  return true;
}

bool TFriendGroupFiles::Update(std::string_view User, const TChange& Change) { return ChangeFile(User, Change, true); }

std::vector<std::string> TFriendGroupFiles::UpdateEach(const std::vector<std::string>& Users, const TChange& Change) {
  // Replacing a file waits on the disk; a few walkers side by side keep it busy.
  const size_t walkers = std::clamp<size_t>(Users.size() / kUsersPerWalker, 1, kWalkers);
  std::atomic<size_t> next{0};
  std::mutex lock;
  std::vector<std::string> failed;
  std::exception_ptr error;
  auto walk = [&] {
    try {
      // Each fetch_add gives an index to one walker only, so the list needs no lock.
      for (size_t i; (i = next.fetch_add(1)) < Users.size();)
        if (!ChangeFile(Users[i], Change, false)) {
          std::lock_guard<std::mutex> g(lock);
          failed.push_back(Users[i]);
        }
    } catch (...) {
      // An exception must not leave a helper thread. Moving next to the end stops the other
      // walkers after their current user, and the first exception is kept for the caller.
      next = Users.size();
      std::lock_guard<std::mutex> g(lock);
      if (!error) error = std::current_exception();
    }
  };
  {
    // The calling thread walks too, so the helpers start at 1. Leaving this block joins them, and
    // only then are failed and error read without the lock.
    std::vector<std::jthread> helpers;
    for (size_t t = 1; t < walkers; ++t) helpers.emplace_back(walk);
    walk();
  }
  // One sync of the file system for the whole walk instead of one per file.
  const int dir = ::open(FRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::syncfs(dir);
    ::close(dir);
  }
  // Thrown only after the sync, because files replaced before the exception still have to reach
  // the disk.
  if (error) std::rethrow_exception(error);
  // Walkers finish in varying order; sorting makes the returned list independent of it.
  std::sort(failed.begin(), failed.end());
  return failed;
}
