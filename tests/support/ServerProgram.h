#pragma once
// The real `server` program, started by a test in a folder of its own.
#include <sys/types.h>

#include <string>

#include "TempDir.h"

/// A `server` process in a temporary folder that holds the program and libTessaloy.so side by
/// side (hard links or copies: a symlink would resolve back to the build folder), a copy of
/// keys.ini and whatever the test writes there before `Start` (config.ini, db.ini). The
/// server logs under <folder>/state/server.logs; `Log` collects it.
/// config.ini sections that put the relay, file, picture file and update services on free
/// loopback ports (a test that starts every server needs them: their defaults are fixed).
std::string FileServicesConfig();

class TServerProgram {
 public:
  TServerProgram(const std::string& Program, const std::string& Library, const std::string& KeysFile);
  ~TServerProgram();
  TServerProgram(const TServerProgram&) = delete;
  TServerProgram& operator=(const TServerProgram&) = delete;

  std::string File(const std::string& Name) const { return FDir.file(Name); }
  const std::string& Folder() const { return FDir.path(); }
  /// Writes a file into the folder (config.ini, say).
  void WriteFile(const std::string& Name, const std::string& Text) const;
  /// Copies a file into the folder under Name.
  void CopyIn(const std::string& Source, const std::string& Name) const;

  /// The process's file-size limit (RLIMIT_FSIZE) in bytes; 0: the test's own. Before Start.
  long long FileSizeLimit = 0;
  /// The process's soft and hard descriptor limits (prlimit --nofile=N:N); 0: the test's own. Before Start.
  long long DescriptorLimit = 0;
  /// The network namespace the process runs in (NetLab.h); empty: the test's own. Before Start.
  std::string NetNamespace;
  /// Starts `server [Argument]`; an empty argument starts every server.
  void Start(const std::string& Argument = "");
  /// Waits until the start routine has logged its closing line, which comes after every
  /// server's own start line; false when the process ended or the time ran out first.
  bool WaitStarted(int TimeoutMs = 30000);
  /// Waits for the process to end by itself: its exit code, or -1 (signal, time-out).
  int WaitExit(int TimeoutMs);
  /// Sets the running process's file-size limit to Bytes; 0 lifts it to the hard limit.
  bool SetFileSizeLimit(long long Bytes);
  /// SIGTERM, then the exit code (or -1). Safe to call twice.
  int Stop();
  bool Running();
  /// Everything the server has logged so far.
  std::string Log() const;

 private:
  bool Reap(bool Block);
  TempDir FDir;
  pid_t FPid = -1;
  int FExit = -1;
};
