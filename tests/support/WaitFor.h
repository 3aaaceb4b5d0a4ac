#pragma once
// Waiting for a condition instead of for a fixed time.
#include <sys/types.h>

#include <functional>

/// Polls Cond every PollMs for up to Ms; true once it holds (checked once more at the end).
bool WaitFor(const std::function<bool()>& Cond, int Ms = 10000, int PollMs = 1);

/// Runs Fn on a thread of its own; true when it returned within Ms. A call that does not is
/// left behind on its detached thread, so Fn must own (by value, shared) what it uses.
bool EndsWithin(std::function<void()> Fn, int Ms = 10000);

/// This thread's id, for WaitForThreadBlockedIn.
pid_t CurrentThreadId();

/// Waits up to Ms until thread Tid of this process sleeps in system call Nr (SYS_poll, say):
/// how a test knows that a thread stands inside a blocking call before it acts on it.
bool WaitForThreadBlockedIn(pid_t Tid, long Nr, int Ms = 10000);
