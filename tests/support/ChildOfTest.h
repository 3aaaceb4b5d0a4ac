#pragma once
// A child that a test program forks (a server, slapd) ends with the test program: a test that
// dies before its tear-down leaves no process behind that holds ctest's output pipe open.
#include <sys/types.h>

/// Call in the parent before fork: what the child's EndWithTheTest needs.
struct TTestParent {
  pid_t Pid;
  bool MainThread;  // the kernel's death signal follows the forking thread, not the process
};
TTestParent ThisTestParent();
/// Call in the child after fork, before exec: SIGKILL once the test program is gone.
void EndWithTheTest(const TTestParent& Parent);
