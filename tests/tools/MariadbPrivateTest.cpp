// tools/mariadb-private.sh as the tests use it: sixteen private servers started at the same
// moment all come up, each with its own temporary folder and a leased port of its own that
// answers its own root password, and all stop again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mysql.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FreePort.h"
#include "TempDir.h"
#include "TestDb.h"

namespace {

/// The first row of Sql over TCP as root, its columns joined by '|'; "" when the query failed.
std::string Ask(const TTestDbServer& S, const std::string& Sql, std::string& Error) {
  MYSQL* c = mysql_init(nullptr);
  std::string row;
  if (!mysql_real_connect(c, S.Host.c_str(), "root", S.Password.c_str(), nullptr, S.Port, nullptr, 0) ||
      mysql_query(c, Sql.c_str()) != 0) {
    Error = mysql_error(c);
  } else if (MYSQL_RES* r = mysql_store_result(c)) {
    if (MYSQL_ROW values = mysql_fetch_row(r))
      for (unsigned i = 0; i < mysql_num_fields(r); ++i) row += (i ? "|" : "") + std::string(values[i] ? values[i] : "NULL");
    mysql_free_result(r);
  }
  mysql_close(c);
  return row;
}

/// Whether another holder has the lease on Port.
bool Leased(uint16_t Port) {
  const int fd = ::open((std::string(kPortLeaseFolder) + "/" + std::to_string(Port)).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

TEST(MariadbPrivate, SixteenStartedAtOnceAllComeUpAndStop) {
  constexpr int kServers = 16;
  TempDir dir;
  std::vector<std::string> folders, failures(kServers);
  for (int i = 0; i < kServers; ++i) folders.push_back(dir.file("db" + std::to_string(i)));
  // Whatever ends the test, each server that started is stopped with its holder.
  std::vector<std::unique_ptr<TPrivateDb>> servers(kServers);
  {
    std::vector<std::jthread> starts;
    for (int i = 0; i < kServers; ++i)
      starts.emplace_back([&, i] {
        try {
          servers[i] = std::make_unique<TPrivateDb>(folders[i]);
        } catch (const std::exception& e) {
          failures[i] = e.what();
        }
      });
  }

  std::set<uint16_t> ports;
  for (int i = 0; i < kServers; ++i) {
    SCOPED_TRACE("server " + std::to_string(i));
    if (!servers[i]) {
      ADD_FAILURE() << failures[i];
      continue;
    }
    const TTestDbServer& s = servers[i]->Info();
    ports.insert(s.Port);
    EXPECT_GE(s.Port, 10000);
    EXPECT_TRUE(Leased(s.Port));
    std::string error;
    EXPECT_EQ(Ask(s, "SELECT @@datadir, @@tmpdir, COUNT(*) > 0 FROM orv.global_value", error),
              folders[i] + "/data/|" + folders[i] + "/tmp|1")
        << error;
  }
  EXPECT_EQ(ports.size(), static_cast<size_t>(std::count_if(servers.begin(), servers.end(), [](auto& s) { return !!s; })));

  {
    std::vector<std::jthread> stops;
    for (int i = 0; i < kServers; ++i)
      if (servers[i]) stops.emplace_back([&, i] { EXPECT_TRUE(servers[i]->Stop()); });
  }
  for (const std::string& f : folders) EXPECT_FALSE(std::filesystem::exists(f)) << f;
}

}  // namespace
