#pragma once
// TOutsideLibrary: a shared object of an outside product, loaded by file name when present.
#include <mutex>
#include <string>

class TOutsideLibrary {
 public:
  /// FileName is a full path; nothing is loaded yet.
  explicit TOutsideLibrary(std::string FileName) : FFileName(std::move(FileName)) {}
  ~TOutsideLibrary();
  TOutsideLibrary(const TOutsideLibrary&) = delete;
  TOutsideLibrary& operator=(const TOutsideLibrary&) = delete;

  /// The export, loading the file on first use; nullptr when the file or the export is
  /// missing (tried again at the next call). Any thread.
  void* Symbol(const char* Name);
  const std::string& FileName() const { return FFileName; }

 private:
  std::string FFileName;
  std::mutex FLock;
  void* FHandle = nullptr;
};
