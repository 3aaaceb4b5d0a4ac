#pragma once
// Waiting for a condition instead of for a fixed time.
#include <functional>

/// Polls Cond every PollMs for up to Ms; true once it holds (checked once more at the end).
bool WaitFor(const std::function<bool()>& Cond, int Ms = 10000, int PollMs = 1);
