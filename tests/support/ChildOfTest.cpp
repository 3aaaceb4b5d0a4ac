#include "ChildOfTest.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

TTestParent ThisTestParent() { return {::getpid(), ::syscall(SYS_gettid) == ::getpid()}; }

void EndWithTheTest(const TTestParent& Parent) {
  // Forked from another thread, the signal would come when that thread ends: then the test's
  // tear-down alone stops the child.
  if (!Parent.MainThread) return;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != Parent.Pid) ::_exit(127);  // the test ended before the signal was set
}
