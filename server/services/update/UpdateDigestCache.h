#pragma once
// TUpdateDigestCache: the MD5 of each update file, computed once per version of the file
// (its device, inode, size and modification time).
#include <sys/stat.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

class TUpdateDigestCache {
 public:
  /// The upper-case hex MD5 of the open file Fd at Path (St its fstat); empty when it cannot
  /// be read. Any thread.
  std::string Digest(const std::string& Path, int Fd, const struct stat& St);
  size_t Size();

 private:
  struct TEntry {
    dev_t Dev;
    ino_t Ino;
    off_t Size;
    int64_t MTimeNs;
    std::string Md5;
  };
  std::mutex FLock;
  std::unordered_map<std::string, TEntry> FEntries;
};
