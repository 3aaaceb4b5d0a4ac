#pragma once
// TSysLog: numbered, time-stamped lines in daily files.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

class TSysLog {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  TSysLog();
  ~TSysLog();
  TSysLog(const TSysLog&) = delete;
  TSysLog& operator=(const TSysLog&) = delete;

  /// One line "[hh:mm:ss.zzz] tag:N  msg  \r\n" in today's file. Any thread.
  void LogByTime(std::string_view msg);
  /// Appends msg unchanged to today's file (echoed to stdout when enabled). Any thread.
  void Log(std::string_view msg);
  /// Appends msg unchanged to FileName. Any thread.
  void LogToFile(const std::string& FileName, std::string_view msg);

  std::string LogDir() const;
  void SetLogDir(const std::string& dir);
  std::string LogFileNameFormat() const;
  void SetLogFileNameFormat(const std::string& fmt);
  /// The folder the files go to now: LogDir, else the state folder of the program.
  std::string EffectiveLogDir() const;
  /// The file today's lines go to.
  std::string CurrentFileName() const;
  void SetEchoToStdout(bool on) { FEcho = on; }
  /// Replaces the wall clock (tests of the day rollover).
  void SetClock(Clock clock);
  uint64_t Counter() const { return FCounter.load(); }

 private:
  /// The local time of day "hh:nn:ss.zzz" and the file of moment t; the parts that change
  /// only with the second are kept from the previous call. FLock held.
  void StampLocked(std::chrono::system_clock::time_point t, char (&clock)[13]);
  const std::string& FileNameLocked(std::chrono::system_clock::time_point t);
  std::string FileNameFor(std::chrono::system_clock::time_point t) const;
  std::string EffectiveLogDirLocked() const;
  void WriteLocked(std::chrono::system_clock::time_point t, std::string_view msg);
  void AppendLocked(const std::string& file, std::string_view bytes);
  mutable std::recursive_mutex FLock;
  std::string FLogDir;
  std::string FLogFileNameFormat = "yyyy-mm-dd";
  Clock FClock;
  std::atomic<uint64_t> FCounter{0};
  std::atomic<bool> FEcho{false};
  int FFd = -1;
  std::string FOpenFile;
  // Caches of the line stamp and the file name, valid for the whole second FSecond.
  mutable std::string FDirCache;  // EffectiveLogDir; empty until resolved
  int64_t FSecond = INT64_MIN;
  char FSecondText[9] = {};  // "hh:nn:ss"
  int64_t FFileSecond = INT64_MIN;
  std::string FFileName;
};

/// The process's log.
TSysLog& SysLog();

/// Logs "Exception.Create ERROR:<msg> " and throws std::runtime_error(msg).
[[noreturn]] void RaiseError(const std::string& msg);
