/*
 * Lines are appended to a file named from the clock, so with the default name format the first
 * line of a new day opens a new file. LogByTime builds the numbered line and passes it through
 * WriteLocked to AppendLocked, which keeps the descriptor open between lines. The file name and
 * the time text are cached per second, and the setters of folder and format reset the caches they
 * affect. FLock guards all state except the atomic counter and echo flag.
 */
#include "log/SysLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
  // With an empty dir the state folder is then resolved anew from the environment.
  FDirCache.clear();
  // No real clock reading gives this second, so the next line rebuilds the file name.
  FFileSecond = INT64_MIN;
}

std::string TSysLog::LogFileNameFormat() const {
  std::lock_guard g(FLock);
  return FLogFileNameFormat;
}

void TSysLog::SetLogFileNameFormat(const std::string& fmt) {
  std::lock_guard g(FLock);
  FLogFileNameFormat = fmt;
  FFileSecond = INT64_MIN;
}

void TSysLog::SetClock(Clock clock) {
  std::lock_guard g(FLock);
  FClock = std::move(clock);
}

std::string TSysLog::EffectiveLogDir() const {
  std::lock_guard g(FLock);
  return EffectiveLogDirLocked();
}

// The state folder is resolved once, at the first line (the environment is set before).
std::string TSysLog::EffectiveLogDirLocked() const {
  if (!FLogDir.empty()) return FLogDir;
  if (!FDirCache.empty()) return FDirCache;
  std::string base;
  // A variable that is set but empty counts as unset and the next choice is tried.
  if (const char* x = std::getenv("XDG_STATE_HOME"); x && *x)
    base = x;
  else if (const char* h = std::getenv("HOME"); h && *h)
    base = std::string(h) + "/.local/state";
  else
    base = "/tmp";
  FDirCache = base + "/" + ProgramName() + ".logs";
  return FDirCache;
}

std::string TSysLog::FileNameFor(std::chrono::system_clock::time_point t) const {
  return EffectiveLogDirLocked() + "/" + FormatDateTime(FLogFileNameFormat, ToDateTime(t, true)) + ".log";
}

namespace {
// Rounds down where plain division rounds towards zero, so the milliseconds left over stay in
// 0..999 before 1970 too: -1 ms gives second -1 and 999 ms, not second 0 and -1 ms.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

int64_t UnixMs(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}
}  // namespace

const std::string& TSysLog::FileNameLocked(std::chrono::system_clock::time_point t) {
  const int64_t second = FloorDiv(UnixMs(t), 1000);
  // A name format with milliseconds would change within the second.
  if (second != FFileSecond || FLogFileNameFormat.find_first_of("zZ") != std::string::npos) {
    FFileName = FileNameFor(t);
    FFileSecond = second;
  }
  // The reference is to the cached name, so it may be used only while FLock is held.
  return FFileName;
}

void TSysLog::StampLocked(std::chrono::system_clock::time_point t, char (&clock)[13]) {
  const int64_t ms = UnixMs(t);
  const int64_t second = FloorDiv(ms, 1000);
  if (second != FSecond) {
    const auto whole = std::chrono::system_clock::time_point(std::chrono::seconds(second));
    const std::string text = FormatDateTime("hh:nn:ss", ToDateTime(whole, true));
    std::snprintf(FSecondText, sizeof FSecondText, "%s", text.c_str());
    FSecond = second;
  }
  // For ms = 1234567 the second is 1234 and milli 567, which the divisions below split into '5',
  // '6' and '7'.
  const int milli = static_cast<int>(ms - second * 1000);
  std::memcpy(clock, FSecondText, 8);
  clock[8] = '.';
  clock[9] = static_cast<char>('0' + milli / 100);
  clock[10] = static_cast<char>('0' + milli / 10 % 10);
  clock[11] = static_cast<char>('0' + milli % 10);
  clock[12] = 0;
}

std::string TSysLog::CurrentFileName() const {
  std::lock_guard g(FLock);
  return FileNameFor(FClock());
}

void TSysLog::AppendLocked(const std::string& file, std::string_view bytes) {
  // The file is opened again when the name changes. After a failed open FFd is -1, so the next
  // line tries again.
  if (file != FOpenFile || FFd < 0) {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    FOpenFile.clear();
    std::error_code ec;
    // With the error code a folder that cannot be made does not throw; the open below then fails
    // and the line is skipped.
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
  WriteLocked(FClock(), msg);
}

void TSysLog::WriteLocked(std::chrono::system_clock::time_point t, std::string_view msg) {
  // An exception while naming or opening the file ends here, so logging does not interrupt the
  // caller's work.
  try {
    if (FEcho) {
      // Only the echo loses its trailing line breaks; the file gets msg unchanged.
      std::string_view shown = msg;
      while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.remove_suffix(1);
      std::fwrite(shown.data(), 1, shown.size(), stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
    }
    AppendLocked(FileNameLocked(t), msg);
  } catch (...) {
  }
}

// Opens and closes the file within the call, leaving the descriptor of the daily file alone.
// Missing folders are not created.
void TSysLog::LogToFile(const std::string& FileName, std::string_view msg) {
  std::lock_guard g(FLock);
  int fd = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] auto n = ::write(fd, msg.data(), msg.size());
  ::close(fd);
}

void TSysLog::LogByTime(std::string_view msg) {
  // fetch_add returns the old value, so the first line is tag 1 and Counter() equals the last
  // number given out.
  const uint64_t tag = FCounter.fetch_add(1) + 1;
  std::lock_guard g(FLock);
  const auto now = FClock();
  char clock[13];
  StampLocked(now, clock);
  char number[24];
  const auto digits = std::to_chars(number, number + sizeof number, tag).ptr - number;
  std::string line;
  // The fixed parts take 25 bytes, so 40 leaves room for a tag of 15 digits without growing the
  // string.
  line.reserve(msg.size() + 40);
  line += '[';
  line.append(clock, 12);
  line += "] tag:";
  line.append(number, static_cast<size_t>(digits));
  line += "  ";
  line.append(msg);
  line += "  \r\n";
  // The same moment serves stamp and file name; a second clock reading could put a line stamped
  // just before midnight into the next day's file.
  WriteLocked(now, line);
}

TSysLog& SysLog() {
  static TSysLog log;
  return log;
}

// Logged before the throw, so the error is on record even when a caller catches and drops it.
void RaiseError(const std::string& msg) {
  SysLog().LogByTime("Exception.Create ERROR:" + msg + " ");
  throw std::runtime_error(msg);
}
