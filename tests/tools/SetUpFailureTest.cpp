// Test programs whose database or directory cannot start: every test that needs it fails
// with the cause, none is skipped, and the program ends with a failure, not a signal. The
// cause: a mariadb-install-db and a slapadd that fail, first on the programs' PATH.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "TempDir.h"
#include "WaitFor.h"
#include "base/FileUtils.h"

namespace {

constexpr const char* kCause = "made to fail for a test";

struct TEnd {
  bool Exited = false;
  int Code = -1;
  int Signal = 0;
  std::string Output;
};

/// Runs Program with Path as its PATH, its output into OutFile; how it ended (killed after 300 s).
TEnd RunProgram(const std::string& Program, const std::string& Path, const std::string& OutFile) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("PATH", Path.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int fd = ::open(OutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    ::execl(Program.c_str(), Program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  TEnd end;
  int status = 0;
  if (pid < 0) return end;
  if (!WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 300000, 20)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  end.Exited = WIFEXITED(status);
  end.Code = end.Exited ? WEXITSTATUS(status) : -1;
  end.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  end.Output = LoadTextFileUtf8(OutFile);
  return end;
}

void WriteFailing(const std::string& Path, const std::string& Name) {
  std::ofstream(Path) << "#!/bin/sh\necho '" << Name << ": " << kCause << "' >&2\nexit 1\n";
  ::chmod(Path.c_str(), 0755);
}

TEST(SetUpFailure, EveryTestFailsWithTheCauseAndTheProgramEndsCleanly) {
  struct TCase {
    const char* Program;
    bool QtTest;
  };
  const TCase cases[] = {
      {ORV_FILE_ROAD_TEST, false},          // one server and database for the suite
      {ORV_IM_ROAD_TEST, false},            // the library on the database, for the suite
      {ORV_PROVIDER_TEST, false},           // slapd for a suite, a database for each test
      {ORV_LDAP_TEST, false},               // slapd for the suite
      {ORV_ADMIN_COMMANDS_TEST, false},     // a database for each test
      {ORV_CONSOLE_LOGIN_ROAD_TEST, true},  // the console's fixture: database and server
  };
  TempDir dir;
  WriteFailing(dir.file("mariadb-install-db"), "mariadb-install-db");
  WriteFailing(dir.file("slapadd"), "slapadd");
  const char* path = std::getenv("PATH");
  const std::string failingPath = dir.path() + ":" + (path ? path : "/usr/sbin:/usr/bin:/sbin:/bin");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Program);
    const TEnd end = RunProgram(c.Program, failingPath, dir.file("output"));
    EXPECT_TRUE(end.Exited) << "ended by signal " << end.Signal << "\n" << end.Output;
    EXPECT_NE(end.Code, 0) << end.Output;
    EXPECT_NE(end.Output.find(kCause), std::string::npos) << end.Output;
    if (c.QtTest) {
      EXPECT_NE(end.Output.find("FAIL!  :"), std::string::npos) << end.Output;
      EXPECT_EQ(end.Output.find("SKIP   :"), std::string::npos) << end.Output;
    } else {
      EXPECT_NE(end.Output.find("[  FAILED  ]"), std::string::npos) << end.Output;
      EXPECT_EQ(end.Output.find("[  SKIPPED ]"), std::string::npos) << end.Output;
    }
  }
}

}  // namespace
