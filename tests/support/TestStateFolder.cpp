// Linked into every test program: before main, the state folder (XDG_STATE_HOME, where a log
// that was given no folder of its own goes) becomes a fresh folder under the temporary
// directory, so no test writes into the user's ~/.local/state. The folder goes when the
// program ends (not when a child forked from it does). A test program started by another
// keeps the state folder that one gave it.
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Set for the programs a test program starts.
constexpr const char* kMark = "ORV_TEST_STATE_FOLDER";

class TTestStateFolder {
 public:
  TTestStateFolder() : FOwner(::getpid()) {
    if (std::getenv(kMark)) return;
    std::string path = (std::filesystem::temp_directory_path() / "orv-test-state-XXXXXX").string();
    if (!::mkdtemp(path.data())) return;
    FPath = path;
    ::setenv("XDG_STATE_HOME", FPath.c_str(), 1);
    ::setenv(kMark, FPath.c_str(), 1);
  }
  ~TTestStateFolder() {
    if (FPath.empty() || ::getpid() != FOwner) return;
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  TTestStateFolder(const TTestStateFolder&) = delete;
  TTestStateFolder& operator=(const TTestStateFolder&) = delete;

 private:
  pid_t FOwner;
  std::string FPath;
};

const TTestStateFolder GStateFolder;

}  // namespace
