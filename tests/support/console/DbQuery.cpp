/*
 * Runs one SQL text through the mariadb command line client and returns its output as one line,
 * such as 1,a|2,b for two rows of two fields.
 */
#include "DbQuery.h"

#include <cstdio>
#include <stdexcept>

#include "TestDb.h"

std::string QueryTestDb(const std::string& Database, const std::string& Sql) {
  const TTestDbServer& s = TestDbServer();
  std::string sql = Sql;
  // Inside the shell's single quotes it's has to become it'\''s. The step of 4 passes the inserted
  // text, whose own quotes would otherwise be found again.
  for (size_t at = 0; (at = sql.find('\'', at)) != std::string::npos; at += 4) sql.replace(at, 1, "'\\''");
  const std::string cmd = "mariadb --defaults-extra-file='" + s.Folder + "/client.cnf' -N -B '" + Database + "' -e '" + sql + "'";
  FILE* f = ::popen(cmd.c_str(), "r");
  if (!f) throw std::runtime_error("cannot run mariadb");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  ::pclose(f);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  for (char& c : out) {
    if (c == '\n') c = '|';
    if (c == '\t') c = ',';
  }
  return out;
}
