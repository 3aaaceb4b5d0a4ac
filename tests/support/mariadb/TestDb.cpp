/*
 * Starts private MariaDB servers through a shell script and runs SQL on them with the mariadb
 * command-line client. TPrivateDb owns one server: its constructor parses the key=value lines the
 * script prints, and Stop has the script end the server and remove its folder. TestDbServer keeps
 * one shared instance for the process, and the free functions below it call it first, directly or
 * through RunTestSql, so whichever runs first pays for the start. SQL travels in temporary files
 * inside the server's folder, with the login taken from client.cnf there.
 */
#include "TestDb.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "FreePort.h"

namespace {

// Makes s a single shell word. A quote cannot be escaped inside single quotes, so each one closes
// the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// A file that cannot be opened reads as empty text, which RunCommand then leaves out of its
// message.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path);
  std::ostringstream out;
  out << f.rdbuf();
  return out.str();
}

/// Runs command through the shell; its output. Its error output goes to ErrorFile, whose text
/// the exception carries when the command fails.
std::string RunCommand(const std::string& command, const std::string& errorFile = "") {
  FILE* p = ::popen((errorFile.empty() ? command : command + " 2> " + Quote(errorFile)).c_str(), "r");
  if (!p) throw std::runtime_error("cannot run " + command);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // The output is read to its end before this, so the command is never cut off by a closed pipe.
  // Any non-zero status counts as failure, and the output gathered so far is dropped.
  const int rc = ::pclose(p);
  if (rc != 0) {
    const std::string report = errorFile.empty() ? std::string() : ReadFile(errorFile);
    throw std::runtime_error("command failed: " + command + (report.empty() ? "" : "\n" + report));
  }
  return out;
}

std::string Script() { return Quote(ORV_MARIADB_SCRIPT); }

// A function-local static is built on first use, so the lock also works for callers that run
// during static initialisation.
std::mutex& StartLock() {
  static std::mutex m;
  return m;
}

}  // namespace

TPrivateDb::TPrivateDb(const std::string& Folder, const std::string& Namespace) {
  FInfo.Folder = Folder;
  // Beside the folder: a failed start removes the folder.
  const std::string err = Folder + ".err";
  // The whole script runs inside the namespace, so the server it starts listens there.
  const std::string prefix = Namespace.empty() ? std::string() : "ip netns exec " + Quote(Namespace) + " ";
  std::string out;
  try {
    out = RunCommand(prefix + Script() + " start " + Quote(Folder) + " --schema " + Quote(ORV_SCHEMA_FILE) + " --port-leases " +
                         Quote(kPortLeaseFolder) + " --watch-pid " + std::to_string(::getpid()),
                     err);
  } catch (...) {
    std::filesystem::remove(err);
    // The destructor does not run when a constructor throws, so a half-started server has to be
    // stopped here.
    Stop();
    throw;
  }
  std::filesystem::remove(err);
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // Splits at the first equals sign only, so a password may contain more of them. Lines without
    // one, and unknown keys, are skipped.
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "host")
      FInfo.Host = value;
    else if (key == "port")
      FInfo.Port = static_cast<uint16_t>(std::stoi(value));
    else if (key == "password")
      FInfo.Password = value;
    else if (key == "socket")
      FInfo.Socket = value;
  }
  // Port 0 and an empty password are the values FInfo starts with, so they mean that the script
  // never printed them.
  if (FInfo.Port == 0 || FInfo.Password.empty()) {
    Stop();
    throw std::runtime_error("private mariadbd did not report its port and password");
  }
}

TPrivateDb::~TPrivateDb() { Stop(); }

bool TPrivateDb::Stop() {
  if (FStopped) return true;
  // Set before the script runs, so it is run once at most; later calls return true without trying
  // again.
  FStopped = true;
  const std::string cmd = Script() + " stop " + Quote(FInfo.Folder) + " --remove >/dev/null 2>&1";
  // Unlike RunCommand, std::system reports failure as a status, which lets the destructor call
  // Stop without an exception for a failed script.
  return std::system(cmd.c_str()) == 0;
}

namespace {

std::string DbIniText(const TTestDbServer& s, const std::string& database) {
  return "[Database]\nHost=" + s.Host + "\nPort=" + std::to_string(s.Port) + "\nUID=root\nDatabase=" + database +
         "\nDataBaseType=MySQL\nPWDecrypt=0\nPassword=" + s.Password + "\n";
}

/// Runs sql on database as root through the server's socket: the client's output, without
/// trailing line feeds.
std::string RunSqlOn(const TTestDbServer& s, const std::string& database, const std::string& sql, const std::string& options) {
  // The process id and this counter give every call its own file, so calls from several threads do
  // not overwrite each other's SQL.
  static std::atomic<int> seq{0};
  const std::string sqlFile = s.Folder + "/run-" + std::to_string(::getpid()) + "-" + std::to_string(++seq) + ".sql";
  {
    // The inner scope closes the stream, so the SQL is on disk before the client opens the file.
    std::ofstream f(sqlFile, std::ios::trunc);
    f << sql;
  }
  std::string out;
  try {
    // The client accepts --defaults-extra-file only as its first option, so the other options come
    // after it.
    out = RunCommand("mariadb --defaults-extra-file=" + Quote(s.Folder + "/client.cnf") + options + " " + Quote(database) +
                     " < " + Quote(sqlFile));
  } catch (...) {
    std::filesystem::remove(sqlFile);
    throw;
  }
  std::filesystem::remove(sqlFile);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace

std::string TPrivateDb::DbIni(const std::string& Database) const { return DbIniText(FInfo, Database); }

void TPrivateDb::RunSql(const std::string& Database, const std::string& Sql) const { RunSqlOn(FInfo, Database, Sql, ""); }

std::string TPrivateDb::QuerySql(const std::string& Database, const std::string& Sql) const {
  // -N leaves out the column names and -B prints plain tab-separated rows, so the result holds
  // data alone.
  return RunSqlOn(FInfo, Database, Sql, " -N -B");
}

const TTestDbServer& TestDbServer() {
  // Held during the whole start, so threads that arrive meanwhile wait and then share the same
  // server or the same failure.
  std::lock_guard<std::mutex> lock(StartLock());
  // Lives until exit, where it is stopped; a start that failed is not tried again.
  static TPrivateDb* server = nullptr;
  static std::string failure;
  if (!failure.empty()) throw std::runtime_error(failure);
  if (!server) {
    // mkdtemp writes the real name over the six X's in place, so the string must be modifiable.
    std::string folder = (std::filesystem::temp_directory_path() / "orvdb-XXXXXX").string();
    if (!::mkdtemp(folder.data())) throw std::runtime_error("mkdtemp failed");
    try {
      server = new TPrivateDb(folder);
    } catch (const std::exception& e) {
      failure = std::string("the private MariaDB did not start: ") + e.what();
      throw std::runtime_error(failure);
    }
    // The object is never deleted, so its destructor does not run and this handler is what stops
    // the server. It is registered only after a successful start.
    std::atexit([] {
      if (!server->Stop()) std::fprintf(stderr, "private mariadbd: stop failed\n");
    });
  }
  return server->Info();
}

void CreateTestDatabase(const std::string& name) {
  const TTestDbServer& s = TestDbServer();
  RunCommand(Script() + " load " + Quote(s.Folder) + " " + Quote(name) + " " + Quote(ORV_SCHEMA_FILE));
}

std::string WriteTestDbIni(const std::string& path, const std::string& database) {
  const TTestDbServer& s = TestDbServer();
  std::ofstream f(path, std::ios::trunc);
  f << "[Database]\nHost=" << s.Host << "\nPort=" << s.Port << "\nUID=root\nDatabase=" << database
    << "\nDataBaseType=MySQL\nPWDecrypt=0\nPassword=" << s.Password << "\n";
  if (!f) throw std::runtime_error("cannot write " + path);
  return path;
}

void RunTestSql(const std::string& database, const std::string& sql) {
  const TTestDbServer& s = TestDbServer();
  const std::string sqlFile = s.Folder + "/run-" + std::to_string(::getpid()) + ".sql";
  {
    std::ofstream f(sqlFile, std::ios::trunc);
    f << sql;
  }
  RunCommand("mariadb --defaults-extra-file=" + Quote(s.Folder + "/client.cnf") + " " + Quote(database) + " < " + Quote(sqlFile));
  std::filesystem::remove(sqlFile);
}

std::string QueryTestSql(const std::string& database, const std::string& sql) {
  const TTestDbServer& s = TestDbServer();
  // The prefix differs from RunTestSql's, so a query and an update do not share a file.
  const std::string sqlFile = s.Folder + "/query-" + std::to_string(::getpid()) + ".sql";
  {
    std::ofstream f(sqlFile, std::ios::trunc);
    f << sql;
  }
  std::string out = RunCommand("mariadb --defaults-extra-file=" + Quote(s.Folder + "/client.cnf") + " -N -B " + Quote(database) +
                               " < " + Quote(sqlFile));
  std::filesystem::remove(sqlFile);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// adminDigest is pasted between quotes as it stands, so it must not contain a quote itself.
void SeedBenchOrganisation(const std::string& database, int employees, int depts, const std::string& adminDigest) {
  // Builds a table s holding the numbers 1 to n: 3 gives the rows 1, 2 and 3. The first row is
  // there unconditionally, so a count below 1 still gives one row.
  const auto seq = [](int n) {
    return "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < " + std::to_string(n) + ") ";
  };
  // All statements go through one client session, so the raised recursion limit holds for the
  // inserts that follow. Departments 1 to 20 get parent 0; number 21 gets 21 % 20 + 1 = 2, hence
  // parent 1000002, and number 40 gets 1000001. With 3 departments, employee 2000005 lands in 5 %
  // 3 + 1 = 3, hence 1000003. The deptemp rows are selected from employee, so that table must be
  // filled first.
  RunTestSql(database,
             "SET SESSION max_recursive_iterations = 1000000;"
             "INSERT INTO company (companyid, caption) VALUES (1, 'Bench');"
             "INSERT INTO manager_user (logname, password, companyid) VALUES ('admin', '" +
                 adminDigest +
                 "', 0);"
                 "INSERT INTO dept (deptid, superid, companyid, caption, sortnum) " +
                 seq(depts) +
                 "SELECT 1000000 + n, IF(n <= 20, '0', 1000000 + (n % 20) + 1), 1, CONCAT('dept', n), n FROM s;"
                 "INSERT INTO employee (userid, username, password, realname) " +
                 seq(employees) +
                 "SELECT 2000000 + n, CONCAT('user', n), '', CONCAT('real', n) FROM s;"
                 "INSERT INTO deptemp (userid, deptid, companyid, sortnum) "
                 "SELECT userid, 1000000 + ((userid - 2000000) % " +
                 std::to_string(depts) +
                 ") + 1, 1, 0 FROM employee;"
                 "UPDATE global_value SET KeyValue = 3000000 WHERE typeid = 1;");
}
