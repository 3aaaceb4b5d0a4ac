#pragma once
// What this process logged so far, for tests that look for a line.
#include <string>

/// Every daily file of the process's log folder in date order, joined: a line written
/// before midnight is found after it too.
std::string ProcessLogText();
