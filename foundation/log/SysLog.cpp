#include "log/SysLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "base/FileUtils.h"
#include "base/TimeUtilsEx.h"

namespace fs = std::filesystem;

TSysLog::TSysLog() : FClock([] { return std::chrono::system_clock::now(); }) {}

TSysLog::~TSysLog() {
  if (FFd >= 0) ::close(FFd);
}

std::string TSysLog::LogDir() const {
  std::lock_guard g(FLock);
  return FLogDir;
}

void TSysLog::SetLogDir(const std::string& dir) {
  std::lock_guard g(FLock);
  FLogDir = dir;
}

std::string TSysLog::LogFileNameFormat() const {
  std::lock_guard g(FLock);
  return FLogFileNameFormat;
}

void TSysLog::SetLogFileNameFormat(const std::string& fmt) {
  std::lock_guard g(FLock);
  FLogFileNameFormat = fmt;
}

void TSysLog::SetClock(Clock clock) {
  std::lock_guard g(FLock);
  FClock = std::move(clock);
}

std::string TSysLog::EffectiveLogDir() const {
  std::lock_guard g(FLock);
  if (!FLogDir.empty()) return FLogDir;
  std::string base;
  if (const char* x = std::getenv("XDG_STATE_HOME"); x && *x)
    base = x;
  else if (const char* h = std::getenv("HOME"); h && *h)
    base = std::string(h) + "/.local/state";
  else
    base = "/tmp";
  return base + "/" + ProgramName() + ".logs";
}

std::string TSysLog::FileNameFor(std::chrono::system_clock::time_point t) const {
  return EffectiveLogDir() + "/" + FormatDateTime(FLogFileNameFormat, ToDateTime(t, true)) + ".log";
}

std::string TSysLog::CurrentFileName() const {
  std::lock_guard g(FLock);
  return FileNameFor(FClock());
}

void TSysLog::AppendLocked(const std::string& file, std::string_view bytes) {
  if (file != FOpenFile || FFd < 0) {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    FOpenFile.clear();
    std::error_code ec;
    fs::create_directories(fs::path(file).parent_path(), ec);
    FFd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (FFd < 0) return;
    FOpenFile = file;
  }
  // One write per line: O_APPEND keeps lines of several loggers whole.
  [[maybe_unused]] auto n = ::write(FFd, bytes.data(), bytes.size());
}

void TSysLog::Log(std::string_view msg) {
  std::lock_guard g(FLock);
  try {
    if (FEcho) {
      std::string_view shown = msg;
      while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.remove_suffix(1);
      std::fwrite(shown.data(), 1, shown.size(), stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
    }
    AppendLocked(FileNameFor(FClock()), msg);
  } catch (...) {
  }
}

void TSysLog::LogToFile(const std::string& FileName, std::string_view msg) {
  std::lock_guard g(FLock);
  int fd = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] auto n = ::write(fd, msg.data(), msg.size());
  ::close(fd);
}

void TSysLog::LogByTime(std::string_view msg) {
  const uint64_t tag = FCounter.fetch_add(1) + 1;
  std::lock_guard g(FLock);
  const TDateTime now = ToDateTime(FClock(), true);
  std::string line = "[" + FormatDateTime("hh:nn:ss.zzz", now) + "] tag:" + std::to_string(tag) + "  ";
  line.append(msg);
  line += "  \r\n";
  Log(line);
}

TSysLog& SysLog() {
  static TSysLog log;
  return log;
}

void RaiseError(const std::string& msg) {
  SysLog().LogByTime("Exception.Create ERROR:" + msg + " ");
  throw std::runtime_error(msg);
}
