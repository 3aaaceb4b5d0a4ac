// The administration data server's heavier changes and reads: a 2 000-node view, a role's
// users as a 1 000-record stream, a late page of message records among 1 M rows, and the
// friend-group walk over 50 000 employees.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "ConsoleClient.h"
#include "TempDir.h"
#include "TestDb.h"
#include "TestKeys.h"
#include "base/Digest.h"
#include "net/NetRuntime.h"
#include "records/UserIDRec.h"
#include "server/DataManagerServer.h"

namespace {
using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

// Returns only the head of a statement, with a trailing space; the caller appends the SELECT that
// reads s. Seq(3) yields rows 1, 2 and 3, and an n below 1 still yields row 1. Large counts need
// the session's recursion limit raised first.
std::string Seq(int n) {
  return "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < " + std::to_string(n) + ") ";
}

/// A view of half label nodes and half users placed in it, each with a right of its own.
TJson BigView(int tag, int vid, int nodes) {
  // An odd node count gives the extra node to the users: 2000 makes 1000 labels and 1000 users, 5
  // makes 2 and 3.
  TJson depts = NewJsonArray(), users = NewJsonArray();
  // The first ten labels have parent 0 and so are roots. The later ones hang under i % 10 + 1, so
  // 11 goes under 2 and 20 under 1. A parent is always one of the first ten and stands earlier in
  // the array than its children.
  for (int i = 1; i <= nodes / 2; ++i)
    depts.push_back(
        {{"vid", i}, {"pid", i > 10 ? i % 10 + 1 : 0}, {"ty", -3}, {"vn", "label" + std::to_string(i)}, {"cid", 1}, {"sort", i}});
  // Node ids start at nodes + 1, clear of the label ids, which end at nodes / 2. The users are
  // spread evenly over the ten root labels, and their uids from 2000001 match the employees that
  // main seeds.
  for (int i = 1; i <= nodes - nodes / 2; ++i)
    users.push_back(
        {{"id", nodes + i}, {"pid", i % 10 + 1}, {"uid", 2000000 + i}, {"rt", 3}, {"ty", -4}, {"cid", 1}, {"sort", i}});
  return {{"tag", tag}, {"vid", vid}, {"n", "big"}, {"desc", ""}, {"cid", 1}, {"right", 0}, {"depts", depts}, {"users", users}};
}
}  // namespace

int main(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const int employees = smoke ? 2000 : 50000, records = smoke ? 20000 : 1000000, page = smoke ? 5 : 100;
  TempDir dir;
  const std::string folder = dir.path() + "/";
  InstallTestKeys(dir.path());

  const char* db = "admin_data_bench";
  CreateTestDatabase(db);
  // The recursion limit holds for one session only, so it is set in the same call as the inserts
  // that need it. Message n goes from user n % 100 to user (n + 1) % 100. user7 is thus the sender
  // where n ends in 07 and the recipient where it ends in 06, which makes 20000 of 1000000 rows.
  RunTestSql(db,
             "SET SESSION max_recursive_iterations = 2000000;"
             "INSERT INTO company (companyid, caption) VALUES (1, 'Bench');"
             "INSERT INTO manager_user (logname, password, companyid) VALUES ('admin', '" +
                 MD5String("pw") + "', 0);" + "INSERT INTO employee (userid, username) " + Seq(employees) +
                 "SELECT 2000000 + n, CONCAT('user', n) FROM s;"
                 "INSERT INTO msn (id, messagemail, messagecontent, messagedatetime, messagetype, RecMail) " +
                 Seq(records) +
                 "SELECT n, CONCAT('user', n % 100, '@bench'), CONCAT('message ', n), '2024-05-01 10:00:00', n % 2, "
                 "CONCAT('user', (n + 1) % 100, '@bench') FROM s;");
  WriteTestDbIni(folder + "db.ini", db);

  TNetRuntime runtime;
  TConnectionPool pool(TDbIniOptions::Server(folder + "db.ini"));
  TDbProvideCeneterServer centre(pool, folder);
  TDataManagerServer server(centre);
  if (!server.Run("127.0.0.1", 0, 8)) return 1;
  TConsoleClient c(server.Port());
  c.LogIn("admin", "pw", 0);
  // Turns an answer into a word for the figure's line. A refused change shows up as FAILED there,
  // while the run goes on and the exit code stays 0.
  auto ok = [](const TConsoleAnswer& a) { return a.Result() == "成功" ? "ok" : "FAILED"; };

  {
    // One view id serves the whole block: the add creates the view, the edit sends the same nodes
    // for it again and the read fetches it. The three steps therefore depend on this order.
    const int vid = JsonInt(c.Ask("GetID", {{"typeid", 4}, {"value", 0}}).Heads, "result") + 51;
    // BigView and JsonToAscii run as arguments of the call, after this reading, so building the
    // request text is part of the add and edit figures.
    auto t0 = Clock::now();
    TConsoleAnswer a = c.Ask("viewhandle", {{"json", JsonToAscii(BigView(1, vid, 2000))}});
    std::printf("viewhandle_add_2000_nodes: %.1f ms (%s)\n", Ms(t0), ok(a));
    t0 = Clock::now();
    a = c.Ask("viewhandle", {{"json", JsonToAscii(BigView(2, vid, 2000))}});
    std::printf("viewhandle_edit_2000_nodes: %.1f ms (%s)\n", Ms(t0), ok(a));
    t0 = Clock::now();
    a = c.Ask("viewinfo", {{"viewid", vid}});
    std::printf("viewinfo_2000_nodes: %.1f ms, %zu bytes\n", Ms(t0), a.Content.size());
  }
  {
    // setrole gives the new role's id back as its result text, and both stream requests below pass
    // it on unchanged.
    const std::string role =
        c.Ask("setrole", {{"json", JsonToAscii(TJson{{"tag", 1}, {"caption", "r"}, {"companyid", 1}})}}).Result();
    // Users 2000001 to 2001000 exist at both sizes, since even the smoke run seeds 2000 employees.
    std::vector<int32_t> ids;
    for (int i = 1; i <= 1000; ++i) ids.push_back(2000000 + i);
    const std::string stream = WriteUserIDStream(ids);
    const TJson json = {{"tag", 1}, {"roleid", role}, {"companyid", 1}, {"dtag", 0}};
    // The stream and the JSON object are ready by now, so the figure holds little besides the
    // request itself. The same stream bytes are sent again for the removal.
    auto t0 = Clock::now();
    TConsoleAnswer a = c.Ask("setemp_roleStream", {{"json", JsonToAscii(json)}}, stream);
    std::printf("setemp_roleStream_1000_records: %.1f ms (%s)\n", Ms(t0), ok(a));
    t0 = Clock::now();
    // The removal has to follow the add: it names the same role and the same users, so its 1000
    // records have rows to act on.
    c.Ask("setemp_roleStream", {{"json", JsonToAscii(TJson{{"tag", 3}, {"roleid", role}, {"companyid", 1}, {"dtag", 1}})}},
          stream);
    std::printf("setemp_roleStream_remove_1000_records: %.1f ms\n", Ms(t0));
  }
  {
    const std::string search = JsonToAscii(TJson{{"mail", "user7@"}, {"page", page}});
    auto t0 = Clock::now();
    TConsoleAnswer a = c.Ask("GetMsnRecrode", {{"json", search}});
    std::printf("GetMsnRecrode_page_%d_of_%d_rows: %.1f ms, %zu bytes\n", page, records, Ms(t0), a.Content.size());
    t0 = Clock::now();
    // Uses the same mail text as the page request before it, so both figures concern the same
    // user's records.
    a = c.Ask("GetMsnRecCount", {{"json", JsonToAscii(TJson{{"tag", 0}, {"mail", "user7@"}})}});
    std::printf("GetMsnRecCount_of_%d_rows: %.1f ms (%d records)\n", records, Ms(t0), JsonInt(a.Heads, "result"));
  }
  {
    // The temporary folder is new for this run, so the first walk starts without any files from
    // earlier runs. That is what separates its figure from the second one.
    const std::string request = JsonToAscii(TJson{{"cmd", "UserFriendInit"}, {"fuserid", "2000001"}});
    auto t0 = Clock::now();
    TConsoleAnswer a = c.Ask("DisposePubFun", {{"request", request}});
    // Success is judged by finding OK anywhere in the result text, unlike the exact match used for
    // the view and role requests.
    std::printf("UserFriendInit_%d_employees_new_files: %.2f s (%s)\n", employees, Ms(t0) / 1000,
                a.Result().find("OK") != std::string::npos ? "ok" : "FAILED");
    // The next walk finds every file there, as later walks do.
    t0 = Clock::now();
    a = c.Ask("DisposePubFun", {{"request", JsonToAscii(TJson{{"cmd", "UserFriendInit"}, {"fuserid", "2000002"}})}});
    std::printf("UserFriendInit_%d_employees_existing_files: %.2f s (%s)\n", employees, Ms(t0) / 1000,
                a.Result().find("OK") != std::string::npos ? "ok" : "FAILED");
  }
  server.Stop();
  return 0;
}
