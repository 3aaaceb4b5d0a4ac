#pragma once
// TStream: the byte streams that are not shared memory (files, temporary files). A packet's
// content and a queued send item hold either a TSharedMemory or one of these.
#include <cstdint>
#include <string>

namespace corlane {

class TStream {
 public:
  virtual ~TStream() = default;
  /// Bytes written at the position (the stream grows); fewer on failure.
  virtual size_t Write(const void* Data, size_t Len) = 0;
  /// Bytes read from the position; 0 at the end.
  virtual size_t Read(void* Data, size_t Len) = 0;
  /// origin: 0 begin, 1 current, 2 end; the new position.
  virtual int64_t Seek(int64_t Offset, int Origin) = 0;
  virtual int64_t Size() const = 0;
  int64_t Position() { return Seek(0, 1); }
  void SetPosition(int64_t P) { Seek(P, 0); }
};

/// A file opened for reading, or created (mode 0600) for reading and writing.
class TFileStream : public TStream {
 public:
  enum class TMode { OpenRead, Create };
  /// Raises when the file cannot be opened or created.
  TFileStream(const std::string& FileName, TMode Mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  size_t Write(const void* Data, size_t Len) override;
  size_t Read(void* Data, size_t Len) override;
  int64_t Seek(int64_t Offset, int Origin) override;
  int64_t Size() const override;
  int Handle() const { return FHandle; }
  const std::string& FileName() const { return FFileName; }

 protected:
  std::string FFileName;
  int FHandle = -1;
};

/// A file with a random name in TempDir (the system's temporary folder when empty), deleted
/// with the object.
class TTempFileStream : public TFileStream {
 public:
  explicit TTempFileStream(const std::string& TempDir = {});
  ~TTempFileStream() override;
  /// Copies the file to AFileName, overwriting; false when that fails.
  bool SaveToFile(const std::string& AFileName);
};

}  // namespace corlane
