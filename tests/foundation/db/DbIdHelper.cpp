// Takes ids from a db.ini's database and prints one per line: db_id_helper DBINI TYPE COUNT.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "db/ConnectionPool.h"
#include "db/GlobalIdAllocator.h"
#include "log/SysLog.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s DBINI TYPE COUNT\n", argv[0]);
    return 2;
  }
  SysLog().SetLogDir((std::filesystem::path(argv[1]).parent_path() / "helper-logs").string());
  TConnectionPool pool(TDbIniOptions::Library(argv[1]));
  TGlobalIdAllocator ids(pool);
  const int type = std::atoi(argv[2]), count = std::atoi(argv[3]);
  for (int i = 0; i < count; ++i) {
    const int32_t id = ids.NextId(type);
    if (id < 0) return 1;
    std::printf("%d\n", id);
  }
  return 0;
}
