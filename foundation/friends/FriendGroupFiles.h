#pragma once
// TFriendGroupFiles: the users' friend-group files, data/UserFriends/<bucket>/<user>.txt,
// each a JSON array of groups {"nm": name, "bd": [member, ...]}. Every writer (the
// administration server, the dynamic data service) changes a file only through Update or
// UpdateEach: under an flock on "<file>.lock", from a fresh copy of the file, replaced by a
// temporary file and rename before the lock is let go, so no writer loses another's change.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/SuperObjectEx.h"

class TFriendGroupFiles {
 public:
  /// Changes Groups in place; true when they changed (the file is then written). Existed is
  /// false when the user had no file yet.
  using TChange = std::function<bool(TJson& Groups, bool Existed)>;

  /// ServerFolder: the folder that holds data/ (trailing '/'). CacheEntries bounds the
  /// parsed copies kept between calls.
  explicit TFriendGroupFiles(std::string ServerFolder, size_t CacheEntries = 4096);
  TFriendGroupFiles(const TFriendGroupFiles&) = delete;
  TFriendGroupFiles& operator=(const TFriendGroupFiles&) = delete;

  /// The user's file; nullopt when User is not a plain name. Any thread.
  std::optional<std::string> FileName(std::string_view User) const;
  /// The user's groups: an empty array when the file is missing, unreadable or not an array. Any thread.
  TJson Load(std::string_view User);
  /// One change under the file's lock, written durably (fsync before rename). False when
  /// User is not a plain name or the file cannot be written. Any thread.
  bool Update(std::string_view User, const TChange& Change);
  /// The same change for every user, each under its file's lock, and one sync of the file
  /// system at the end instead of one per file (a walk over every employee would take
  /// minutes). Long lists are walked by up to kWalkers threads, so Change must be safe to
  /// call from several threads at once. Returns the users whose file could not be written,
  /// in order. Any thread.
  std::vector<std::string> UpdateEach(const std::vector<std::string>& Users, const TChange& Change);

  /// Threads of one UpdateEach, and the users each must have at least to be started.
  static constexpr size_t kWalkers = 4, kUsersPerWalker = 256;
  /// The parsed copies kept hold files of at most this many bytes together, none larger than
  /// kMaxCachedFile.
  static constexpr int64_t kMaxCacheBytes = 16 << 20, kMaxCachedFile = 256 << 10;

 private:
  struct TStamp {
    uint64_t Dev = 0, Ino = 0;
    int64_t Size = -1, MtimeNs = 0, CtimeNs = 0;
    bool operator==(const TStamp&) const = default;
  };
  struct TCached {
    TStamp Stamp;
    TJson Groups;
  };
  class TLockedFile;

  bool ChangeFile(std::string_view User, const TChange& Change, bool Sync);
  /// The groups of an open file, from the cache when the file is unchanged.
  TJson Read(const std::string& File, bool& Existed);
  void Remember(const std::string& File, const TJson& Groups);
  /// Under FCacheLock: keeps, or drops, the parsed copy of File.
  void Keep(const std::string& File, const TStamp& Stamp, const TJson& Groups);
  void Forget(const std::string& File);
  static std::optional<TStamp> StampOf(const std::string& File);

  const std::string FRoot;  // <ServerFolder>data/UserFriends
  const size_t FCacheEntries;
  std::mutex FCacheLock;
  std::unordered_map<std::string, TCached> FCache;
  int64_t FCacheBytes = 0;
};
