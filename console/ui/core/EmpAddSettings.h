#pragma once
// The add-employee form's setting in zvserver.ini: [EmpAdd] InitPassword, the password a new
// user starts with. Main thread.
#include <string>

#include "console/ui/core/ConsoleFolder.h"

namespace corlane {

/// The initial password ("pond_480273" when the key is missing or empty).
std::string ReadInitPassword(const TConsoleFolder& Folder);

}  // namespace corlane
