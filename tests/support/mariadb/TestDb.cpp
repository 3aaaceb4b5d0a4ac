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

namespace {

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

std::string RunCommand(const std::string& command) {
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) throw std::runtime_error("cannot run " + command);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = ::pclose(p);
  if (rc != 0) throw std::runtime_error("command failed: " + command);
  return out;
}

/// Starts a private server in Folder (the command runs behind Prefix, such as "ip netns exec NS").
TTestDbServer StartServer(const std::string& Folder, const std::string& Prefix) {
  TTestDbServer info;
  info.Folder = Folder;
  const std::string out = RunCommand(Prefix + Quote(ORV_MARIADB_SCRIPT) + " start " + Quote(Folder) + " --schema " +
                                     Quote(ORV_SCHEMA_FILE) + " --watch-pid " + std::to_string(::getpid()));
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "host")
      info.Host = value;
    else if (key == "port")
      info.Port = static_cast<uint16_t>(std::stoi(value));
    else if (key == "password")
      info.Password = value;
    else if (key == "socket")
      info.Socket = value;
  }
  if (info.Port == 0 || info.Password.empty()) throw std::runtime_error("private mariadbd did not report");
  return info;
}

void StopServer(const std::string& Folder) {
  std::string cmd = Quote(ORV_MARIADB_SCRIPT) + " stop " + Quote(Folder) + " --remove >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "private mariadbd: stop failed\n");
}

std::string DbIniText(const TTestDbServer& s, const std::string& database) {
  return "[Database]\nHost=" + s.Host + "\nPort=" + std::to_string(s.Port) + "\nUID=root\nDatabase=" + database +
         "\nDataBaseType=MySQL\nPWDecrypt=0\nPassword=" + s.Password + "\n";
}

/// Runs sql on database as root through the server's socket: the client's output.
std::string RunSqlOn(const TTestDbServer& s, const std::string& database, const std::string& sql, const std::string& options) {
  static std::atomic<int> seq{0};
  const std::string sqlFile = s.Folder + "/run-" + std::to_string(::getpid()) + "-" + std::to_string(++seq) + ".sql";
  {
    std::ofstream f(sqlFile, std::ios::trunc);
    f << sql;
  }
  std::string out;
  try {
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

class TPrivateServer {
 public:
  TPrivateServer() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvdb-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    FInfo = StartServer(tmpl, "");
    std::atexit(&TPrivateServer::Stop);
  }
  const TTestDbServer& Info() const { return FInfo; }

  static TPrivateServer*& Instance() {
    static TPrivateServer* instance = nullptr;
    return instance;
  }

 private:
  static void Stop() {
    TPrivateServer* s = Instance();
    if (s) StopServer(s->FInfo.Folder);
  }
  TTestDbServer FInfo;
};

std::mutex& StartLock() {
  static std::mutex m;
  return m;
}

}  // namespace

const TTestDbServer& TestDbServer() {
  std::lock_guard<std::mutex> lock(StartLock());
  auto& instance = TPrivateServer::Instance();
  if (!instance) instance = new TPrivateServer();  // lives until exit; Stop runs from atexit
  return instance->Info();
}

void CreateTestDatabase(const std::string& name) {
  const TTestDbServer& s = TestDbServer();
  RunCommand(Quote(ORV_MARIADB_SCRIPT) + " load " + Quote(s.Folder) + " " + Quote(name) + " " + Quote(ORV_SCHEMA_FILE));
}

std::string WriteTestDbIni(const std::string& path, const std::string& database) {
  std::ofstream f(path, std::ios::trunc);
  f << DbIniText(TestDbServer(), database);
  if (!f) throw std::runtime_error("cannot write " + path);
  return path;
}

void RunTestSql(const std::string& database, const std::string& sql) { RunSqlOn(TestDbServer(), database, sql, ""); }

std::string QueryTestSql(const std::string& database, const std::string& sql) {
  return RunSqlOn(TestDbServer(), database, sql, " -N -B");
}

TPrivateDb::TPrivateDb(const std::string& Folder, const std::string& Namespace)
    : FInfo(StartServer(Folder, Namespace.empty() ? std::string() : "ip netns exec " + Quote(Namespace) + " ")) {}

TPrivateDb::~TPrivateDb() { StopServer(FInfo.Folder); }

std::string TPrivateDb::DbIni(const std::string& Database) const { return DbIniText(FInfo, Database); }

void TPrivateDb::RunSql(const std::string& Database, const std::string& Sql) const { RunSqlOn(FInfo, Database, Sql, ""); }

std::string TPrivateDb::QuerySql(const std::string& Database, const std::string& Sql) const {
  return RunSqlOn(FInfo, Database, Sql, " -N -B");
}

void SeedBenchOrganisation(const std::string& database, int employees, int depts, const std::string& adminDigest) {
  const auto seq = [](int n) {
    return "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < " + std::to_string(n) + ") ";
  };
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
