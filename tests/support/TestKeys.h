#pragma once
// The process's keys, log and configuration, sent into a test's folder.
#include <string>

/// Writes a keys.ini with fresh values into folder and points the process's key store at it.
/// Also sends the process's log and configuration into that folder. Returns the keys.ini path.
std::string InstallTestKeys(const std::string& folder);
