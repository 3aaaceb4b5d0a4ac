#pragma once
// Temporary folders for tests, and placing a file into one.
#include <string>

/// A fresh temporary folder, removed with everything under it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

/// Places From at To as a hard link, else as a copy (a symlink would resolve back to the
/// build folder, and a program finds its library beside its own path).
void PlaceFile(const std::string& From, const std::string& To);
