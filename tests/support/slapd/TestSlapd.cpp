/*
 * Runs a throwaway LDAP server for a test in a temporary folder. The constructor writes the
 * configuration and the directory, loads them with slapadd, then calls Start until slapd accepts
 * connections. Start forks the server and polls it; Stop ends and reaps it. FPid ties them
 * together: it is positive only while there is a child to reap.
 */
#include "TestSlapd.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "FreePort.h"
#include "Sockets.h"
#include "WaitFor.h"
#include "base/FileUtils.h"
#include "base/TextUtils.h"

namespace fs = std::filesystem;

namespace {
// Escapes a value for use in a DN. Spaces and the hash sign matter only at the edges: in "#a b,c"
// the hash and the comma get a backslash, the inner space does not.
std::string DnValue(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    if ((i == 0 && (c == ' ' || c == '#')) || (i + 1 == v.size() && c == ' ') ||
        std::string_view("\"+,;<>\\=").find(c) != std::string_view::npos)
      out += '\\';
    out += c;
  }
  return out;
}

bool Accepts(uint16_t port) {
  const int fd = ConnectTcp(port);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

}  // namespace

TTestSlapd::TTestSlapd(const std::vector<TTestSlapdUser>& users) {
  std::string tmpl = (fs::temp_directory_path() / "orvslapd-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  FFolder = tmpl;
  fs::create_directories(FFolder + "/data");
  {
    // Both streams close at the end of this block, so the files are complete when slapadd reads
    // them.
    std::ofstream conf(FFolder + "/slapd.conf");
    conf << "include /etc/ldap/schema/core.schema\n"
            "include /etc/ldap/schema/cosine.schema\n"
            "include /etc/ldap/schema/inetorgperson.schema\n"
            "modulepath /usr/lib/ldap\n"
            "moduleload back_mdb\n"
            "pidfile "
         << FFolder
         << "/slapd.pid\n"
            "database mdb\n"
            "maxsize 10485760\n"
            "suffix \""
         << kSuffix
         << "\"\n"
            "rootdn \"cn=admin,"
         << kSuffix
         << "\"\n"
            "directory "
         << FFolder << "/data\n";
    std::ofstream ldif(FFolder + "/directory.ldif");
    // Parents stand before their children: the suffix, then the people unit, then the users.
    ldif << "dn: " << kSuffix << "\nobjectClass: dcObject\nobjectClass: organization\no: orv\ndc: orv\n\n"
         << "dn: " << kPeople << "\nobjectClass: organizationalUnit\nou: people\n\n";
    for (const auto& u : users) {
      // Base64 lets a name hold bytes that plain LDIF cannot, such as a line feed or a leading
      // space. The DN carries the escaped name, the uid attribute the raw one.
      ldif << "dn:: " << Base64Encode("uid=" + DnValue(u.Uid) + "," + kPeople) << "\n"
           << "objectClass: inetOrgPerson\n"
           << "uid:: " << Base64Encode(u.Uid) << "\ncn: user\nsn: user\n"
           << "userPassword:: " << Base64Encode(u.Password) << "\n\n";
    }
  }
  try {
    const std::string slapadd = FFolder + "/slapadd.log";
    // Loads the database files directly, so it has to finish before slapd opens them.
    if (std::system(
            ("slapadd -q -f " + FFolder + "/slapd.conf -l " + FFolder + "/directory.ldif > " + slapadd + " 2>&1").c_str()) != 0)
      throw std::runtime_error("slapadd failed:\n" + LoadTextFileUtf8(slapadd));
    // A port found free may be taken before slapd binds it: then another one.
    for (int tries = 1;; ++tries) {
      if (Start()) return;
      const std::string log = LoadTextFileUtf8(FFolder + "/slapd.log");
      // Only an address already in use is worth another try, five starts at most; any other
      // failure is thrown with the log.
      if (tries == 5 || log.find("errno=98") == std::string::npos) throw std::runtime_error("slapd did not start:\n" + log);
    }
  } catch (...) {
    // The destructor does not run after a throw from the constructor. The error code keeps a
    // failed removal from replacing the original exception.
    Stop();
    std::error_code ec;
    fs::remove_all(FFolder, ec);
    throw;
  }
}

bool TTestSlapd::Start() {
  FPort = FreeTcpPort();
  // The strings are built before the fork, so the child only has to open the log, redirect its
  // output and exec.
  const std::string url = "ldap://127.0.0.1:" + std::to_string(FPort) + "/";
  const std::string conf = FFolder + "/slapd.conf";
  const std::string log = FFolder + "/slapd.log";
  FPid = ::fork();
  if (FPid < 0) throw std::runtime_error("fork failed");
  // If exec fails, the child leaves through _exit, which skips the exit handlers and buffered
  // output inherited from the test process.
  if (FPid == 0) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    // Level 256 (stats) logs why a start failed, and each connection.
    ::execl("/usr/sbin/slapd", "slapd", "-f", conf.c_str(), "-h", url.c_str(), "-d", "256", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  bool ended = false;
  const bool listening = WaitFor(
      [&] {
        int status = 0;
        // A true result means the child has exited and is reaped, so its id must not be used
        // again.
        ended = ::waitpid(FPid, &status, WNOHANG) == FPid;
        return ended || Accepts(FPort);
      },
      30000, 50);
  if (ended) {
    FPid = -1;
    return false;
  }
  if (listening) return true;
  Stop();
  throw std::runtime_error("slapd did not listen within 30 s:\n" + LoadTextFileUtf8(log));
}

TTestSlapd::~TTestSlapd() {
  // The server must be gone before its data folder is removed.
  Stop();
  std::error_code ec;
  fs::remove_all(FFolder, ec);
}

std::string TTestSlapd::Address() const { return "127.0.0.1:" + std::to_string(FPort); }

void TTestSlapd::Stop() {
  // Also protects the calls below: kill with 0 or -1 would signal whole groups of processes.
  if (FPid <= 0) return;
  ::kill(FPid, SIGTERM);
  int status = 0;
  // SIGTERM gets 5 seconds to work; after that SIGKILL cannot be ignored, so the blocking waitpid
  // returns.
  if (WaitFor([&] { return ::waitpid(FPid, &status, WNOHANG) == FPid; }, 5000, 50)) {
    FPid = -1;
    return;
  }
  ::kill(FPid, SIGKILL);
  ::waitpid(FPid, &status, 0);
  FPid = -1;
}
