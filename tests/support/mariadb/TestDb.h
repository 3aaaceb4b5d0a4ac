#pragma once
// The tests' private MariaDB: one mariadbd per test process, started on first use with
// tools/mariadb-private.sh, stopped at exit (and by the script's watcher when the process dies).
// Its port is leased as FreeTcpPort's are, for as long as the server runs.
#include <cstdint>
#include <string>

struct TTestDbServer {
  std::string Host;  // 127.0.0.1
  uint16_t Port = 0;
  std::string Password;  // root's generated password
  std::string Socket;
  std::string Folder;
};

/// A private mariadbd of its own in Folder (made when missing), started by the constructor,
/// which throws with the script's report when it cannot; stopped and Folder removed on
/// destruction. Inside network namespace Namespace when one is named (NetLab.h): it listens
/// on 127.0.0.1 of that namespace.
class TPrivateDb {
 public:
  explicit TPrivateDb(const std::string& Folder, const std::string& Namespace = {});
  ~TPrivateDb();
  TPrivateDb(const TPrivateDb&) = delete;
  TPrivateDb& operator=(const TPrivateDb&) = delete;
  const TTestDbServer& Info() const { return FInfo; }
  /// db.ini's text for Database on this server.
  std::string DbIni(const std::string& Database = "orv") const;
  /// As RunTestSql and QueryTestSql, on this server (through its socket).
  void RunSql(const std::string& Database, const std::string& Sql) const;
  std::string QuerySql(const std::string& Database, const std::string& Sql) const;
  /// Stops the server (KILL: its data is thrown away) and removes its folder; false when the
  /// script failed. Safe to call twice.
  bool Stop();

 private:
  TTestDbServer FInfo;
  bool FStopped = false;
};

/// The process's server; the first call starts it (a few seconds) and throws when it cannot,
/// and so does every later call, at once and with the same report.
const TTestDbServer& TestDbServer();
/// Drops and recreates database name ([A-Za-z0-9_]) with the project's schema loaded.
void CreateTestDatabase(const std::string& name);
/// Writes a db.ini (section Database, PWDecrypt 0) for the private server into path.
std::string WriteTestDbIni(const std::string& path, const std::string& database = "orv");
/// Runs the mariadb client on database with sql as root (for test set-up only); throws on failure.
void RunTestSql(const std::string& database, const std::string& sql);
/// Runs sql as RunTestSql does; its rows (tab-separated columns, lines joined by \n, no
/// trailing line feed).
std::string QueryTestSql(const std::string& database, const std::string& sql);
/// Fills database with the benchmarks' organisation: company 1 "Bench", manager "admin" of company 0
/// (password digest given), depts 1000001.. under 20 top ones, employees 2000001.. one per dept in
/// turn, and the user id counter at 3000000.
void SeedBenchOrganisation(const std::string& database, int employees, int depts, const std::string& adminDigest);
