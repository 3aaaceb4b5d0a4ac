#pragma once
// db.ini: where a pool finds its database. Read again for every new connection.
#include <string>
#include <utility>
#include <vector>

/// One connection attempt's settings, read from db.ini [Database].
struct TConnInfoRecord {
  std::string HostName;
  int Port = 3306;
  /// FailoverHosts: further servers of the same database (nodes of one cluster), tried in
  /// turn after HostName:Port, as "host" or "host:port" (Port when none) separated by commas.
  std::vector<std::pair<std::string, int>> FailoverHosts;
  std::string UserName;
  std::string DBName;
  std::string MyDataBase;  // the driver id: DataBaseType upper-cased ("MYSQL")
  std::string Password;
  // Time-outs in seconds (ConnectTimeout, ReadTimeout, WriteTimeout).
  unsigned ConnectTimeout = 5;
  unsigned ReadTimeout = 60;
  unsigned WriteTimeout = 60;
};

/// How a deliverable reads db.ini: the server defaults Host to the loopback address and
/// lets DB_HOST replace it; the provider library defaults Host to "db" and ignores DB_HOST.
struct TDbIniOptions {
  std::string FileName;     // empty: db.ini in the program's folder
  std::string DefaultHost;  // Host when db.ini has none
  bool UseDbHostEnv = false;

  static TDbIniOptions Server(std::string fileName = {});
  static TDbIniOptions Library(std::string fileName = {});
  /// FileName, or db.ini beside the running program.
  std::string Path() const;
};

/// Fills info from db.ini (defaults for missing keys; the file is written with the
/// defaults when it does not exist). PWDecrypt 1 deciphers Password under the db.ini key
/// text of keys.ini; other values than 0 and 1 leave the password empty.
/// False (logged, without the password) when the password cannot be deciphered.
bool ReadDbIni(const TDbIniOptions& options, TConnInfoRecord& info);
/// "host[:port]" items of a comma list; an item without a port takes DefaultPort, a bad one is skipped.
std::vector<std::pair<std::string, int>> ParseHostList(const std::string& List, int DefaultPort);
