#pragma once
// Runs a test program the way the server runs: from a private folder that holds the
// program and libTessaloy.so side by side, with its config.ini, db.ini and keys.ini there.
#include <functional>
#include <string>

/// In the first run: makes a temporary folder, copies the program and the library into it,
/// runs that copy with the same arguments, removes the folder and returns the copy's exit
/// status. In the copy: returns body(argc, argv).
int RunHosted(int argc, char** argv, const std::string& libraryPath, const std::function<int(int, char**)>& body);

/// The folder of the running copy (with a trailing '/').
std::string HostFolder();
