/*
 * Runs a program's main in two passes told apart by an environment variable: the first lays out a
 * folder, forks and waits, the second goes straight to the body.
 */
#include "TessaloyHost.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "TempDir.h"
#include "base/FileUtils.h"

namespace fs = std::filesystem;

namespace {
constexpr const char* kHostedEnv = "ORV_TESSALOY_HOSTED";
}  // namespace

std::string HostFolder() { return ProgramFolder(); }

int RunHosted(int argc, char** argv, const std::string& libraryPath, const std::function<int(int, char**)>& body) {
  // The copy inherits the variable through execv, so it stops here instead of making another copy.
  if (std::getenv(kHostedEnv)) return body(argc, argv);

  // mkdtemp replaces the X's in place, so tmpl then holds the real path.
  std::string tmpl = (fs::temp_directory_path() / "orvhost-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return 2;
  }
  const fs::path folder = tmpl;
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const fs::path program = folder / self.filename();
  try {
    PlaceFile(self.string(), program.string());
    PlaceFile(libraryPath, (folder / fs::path(libraryPath).filename()).string());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cannot lay out %s: %s\n", folder.c_str(), e.what());
    return 2;
  }
  ::setenv(kHostedEnv, folder.c_str(), 1);
  ::setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);

  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> args(argv, argv + argc);
    args[0] = const_cast<char*>(program.c_str());
    args.push_back(nullptr);
    ::execv(program.c_str(), args.data());
    // Reached only when execv fails; the parent then returns 127.
    std::perror("execv");
    ::_exit(127);
  }
  int status = 0;
  // A wait interrupted by a signal is tried again; a failed fork skips the loop.
  while (pid > 0 && ::waitpid(pid, &status, 0) < 0) {
  }
  std::error_code ec;
  if (std::getenv("ORV_KEEP_HOST_FOLDER"))
    std::fprintf(stderr, "host folder kept: %s\n", folder.c_str());
  else
    fs::remove_all(folder, ec);
  if (pid < 0) return 2;
  // A copy killed by signal 9 gives 128 + 9 = 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
