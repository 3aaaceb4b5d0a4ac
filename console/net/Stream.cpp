/*
 * Implements file streams on a POSIX descriptor that the base class holds from constructor to
 * destructor; the temporary variant adds a random name and removes the file at the end. Reads,
 * writes and seeks share one file offset, so data just written can be read back only after seeking
 * to it.
 */
#include "console/net/Stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/Identifiers.h"
#include "base/TextUtils.h"
#include "log/SysLog.h"

namespace corlane {

TFileStream::TFileStream(const std::string& FileName, TMode Mode) : FFileName(FileName) {
  if (Mode == TMode::OpenRead) {
    FHandle = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  } else {
    FHandle = ::open(FileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  }
  if (FHandle < 0) RaiseError("TFileStream cannot open " + FileName + ": " + std::strerror(errno));
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

size_t TFileStream::Write(const void* Data, size_t Len) {
  size_t done = 0;
  // write may take only part of the data, so the loop continues from done. A signal (EINTR)
  // retries; any other error ends it with the short count.
  while (done < Len) {
    ssize_t n = ::write(FHandle, static_cast<const char*>(Data) + done, Len - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

size_t TFileStream::Read(void* Data, size_t Len) {
  for (;;) {
    ssize_t n = ::read(FHandle, Data, Len);
    if (n < 0 && errno == EINTR) continue;
    // An error gives 0, just like the end of the file, and a short read is passed on, so a caller
    // that needs Len bytes must loop.
    return n < 0 ? 0 : static_cast<size_t>(n);
  }
}

int64_t TFileStream::Seek(int64_t Offset, int Origin) {
  int whence = Origin == 0 ? SEEK_SET : Origin == 1 ? SEEK_CUR : SEEK_END;
  off_t p = ::lseek(FHandle, Offset, whence);
  return p < 0 ? 0 : p;
}

int64_t TFileStream::Size() const {
  struct stat st {};
  return ::fstat(FHandle, &st) == 0 ? st.st_size : 0;
}

namespace {
std::string TempFileName(const std::string& TempDir) {
  std::string dir = TempDir.empty() ? std::filesystem::temp_directory_path().string() : TempDir;
  IncludeBackslash(dir);
  return dir + "orv-" + BytesToHex(SecureRandomBytes(12)) + ".tmp";
}
}  // namespace

TTempFileStream::TTempFileStream(const std::string& TempDir) : TFileStream(TempFileName(TempDir), TMode::Create) {}

// The name goes first and the base destructor closes the descriptor afterwards; POSIX allows
// unlinking an open file.
TTempFileStream::~TTempFileStream() { ::unlink(FFileName.c_str()); }

bool TTempFileStream::SaveToFile(const std::string& AFileName) {
  std::error_code ec;
  std::filesystem::copy_file(FFileName, AFileName, std::filesystem::copy_options::overwrite_existing, ec);
  return !ec;
}

}  // namespace corlane
