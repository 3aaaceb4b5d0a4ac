#pragma once
// A program run by a test with its input and output on pipes: its `name: value unit` lines are
// read as they come, closing its input ends it (the test relay), and it is reaped at the end.
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

class TChildProgram {
 public:
  explicit TChildProgram(const std::vector<std::string>& Args);
  ~TChildProgram();
  TChildProgram(const TChildProgram&) = delete;
  TChildProgram& operator=(const TChildProgram&) = delete;

  /// Reads lines until one named Name arrives: its value (the word after "name: "), or
  /// nullopt at the end of the output or after TimeoutMs.
  std::optional<std::string> WaitValue(const std::string& Name, int TimeoutMs);
  /// Closes the program's input.
  void CloseInput();
  /// Waits for the exit; reads what is left of the output. The exit code, or -1.
  int Wait(int TimeoutMs);
  /// A value seen so far (empty when none).
  std::string Value(const std::string& Name) const;

 private:
  bool ReadSome(int TimeoutMs);
  pid_t FPid = -1;
  int FIn = -1, FOut = -1;
  std::string FPending;
  std::map<std::string, std::string> FValues;
  int FExit = -1;
};
