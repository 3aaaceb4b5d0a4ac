// Organisation queries of libTessaloy.so on a large organisation (50 000 employees, 2 000
// departments, 100 views) against the private MariaDB: p50 and p99 of GetCompanysAndViews,
// GetCompanyTree, GetDeptEmployee (one department and the whole company) and of
// "SearchDeptRecursiveInfo" with 100 items. Prints "name: value unit" lines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Percentile.h"
#include "TessaloyHost.h"
#include "TestDb.h"
#include "TestSupport.h"
#include "base/SuperObjectEx.h"
#include "tessaloy/TessaloyBinding.h"

namespace {
using Clock = std::chrono::steady_clock;
// One name serves Seed, Insert and the db.ini written in Bench, so the library queries the
// database that was filled here.
constexpr const char* kDb = "bench_provider_org";

struct TSize {
  int employees, depts, views, nodesPerView;
};

struct TFigures {
  double p50ms = 0, p99ms = 0;
  size_t failed = 0;
};

// Calls run one after another on this thread, each given its index. A failed call is counted, yet
// its time stays in the sample, so the percentiles cover good and failed calls alike.
TFigures Measure(int runs, const std::function<bool(int)>& call) {
  std::vector<double> ms;
  TFigures f;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    if (!call(i)) ++f.failed;
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  f.p50ms = Percentile(ms, 0.5);
  f.p99ms = Percentile(ms, 0.99);
  return f;
}

/// Multi-row inserts of at most 5000 rows each.
void Insert(const std::string& head, const std::vector<std::string>& rows) {
  // 50 000 employees go out as ten statements and 2 000 departments as one; an empty list sends
  // nothing.
  for (size_t from = 0; from < rows.size(); from += 5000) {
    std::string sql = head;
    for (size_t i = from; i < std::min(rows.size(), from + 5000); ++i) sql += (i > from ? "," : "") + rows[i];
    RunTestSql(kDb, sql + ";");
  }
}

std::string Dept(int i) { return "D" + std::to_string(i); }

// Builds all rows in memory, then inserts them table by table. The view nodes are drawn from the
// caller's generator, which Bench goes on using for its queries, so an added draw here also
// changes which users and departments are measured.
void Seed(const TSize& s, std::mt19937& rng) {
  CreateTestDatabase(kDb);
  RunTestSql(
      kDb,
      "INSERT INTO company (companyid, caption) VALUES (1, '总公司'), (2, 'Other'); INSERT INTO updatetag (tag) VALUES ('U1');");
  // A tree five wide: department i sits under (i - 1) / 5.
  std::vector<std::string> depts, employees, members, infos, nodes, refs;
  // Department 0 is the root with superid "0". Departments 1 to 5 sit under D0, and department 7
  // gets (7 - 1) / 5 = 1, so D1.
  for (int i = 0; i < s.depts; ++i)
    depts.push_back("('" + Dept(i) + "','" + (i ? Dept((i - 1) / 5) : "0") + "',1,'部门" + std::to_string(i) + "'," +
                    std::to_string(i % 50) + ")");
  for (int u = 0; u < s.employees; ++u) {
    // User ids start at 10000; the queries in Bench and the user nodes below add the same offset.
    const int id = 10000 + u;
    employees.push_back("(" + std::to_string(id) + ",'u" + std::to_string(u) + "','','员工" + std::to_string(u) + "','138" +
                        std::to_string(u) + "','u" + std::to_string(u) + "@x.cn','010')");
    // The remainder spreads employees evenly: 50 000 over 2 000 departments gives 25 each before
    // the second memberships.
    members.push_back("(" + std::to_string(id) + ",'" + Dept(u % s.depts) + "',1," + std::to_string(u % 7) + ")");
    // Every tenth employee gets a second membership, which can name the department of the first: u
    // = 6670 gives 6670 % 2000 = 670 and 667 + 3 = 670.
    if (u % 10 == 0) members.push_back("(" + std::to_string(id) + ",'" + Dept((u / 10 + 3) % s.depts) + "',1,0)");
  }
  std::uniform_int_distribution<int> dept(0, s.depts - 1), user(0, s.employees - 1);
  for (int v = 1; v <= s.views; ++v) {
    infos.push_back("(" + std::to_string(v) + ",'视图" + std::to_string(v) + "',1,0)");
    // Node ids restart at 1 in each view, so a node is identified by view and node id together.
    // Node 1 is the view's root.
    int node = 1;
    nodes.push_back("(" + std::to_string(node) + ",2,'1'," + std::to_string(v) + ",1," + (v % 3 ? "0" : "-1") + ")");
    // The increment comes after the id is used, so a node's rows in view_node and view_ref carry
    // the same id.
    refs.push_back("(" + std::to_string(node++) + ",0," + std::to_string(v) + ",0,'公司')");
    for (int n = 0; n < s.nodesPerView; ++n) {
      // One node in three is a user: 60 nodes give 20 users and 40 departments. All of them hang
      // directly under node 1.
      const bool userNode = n % 3 == 0;
      const std::string data = userNode ? std::to_string(10000 + user(rng)) : Dept(dept(rng));
      nodes.push_back("(" + std::to_string(node) + "," + (userNode ? "0" : "1") + ",'" + data + "'," + std::to_string(v) +
                      ",1,0)");
      refs.push_back("(" + std::to_string(node++) + ",1," + std::to_string(v) + "," + std::to_string(n) + ",'n')");
    }
  }
  Insert("INSERT INTO dept (deptid, superid, companyid, caption, sortnum) VALUES ", depts);
  Insert("INSERT INTO employee (userid, username, password, realname, mobile, mail, telphone) VALUES ", employees);
  // IGNORE lets the insert go on when a second membership repeats the first one's key.
  Insert("INSERT IGNORE INTO deptemp (userid, deptid, companyid, sortnum) VALUES ", members);
  Insert("INSERT INTO view_info (viewid, caption, companyid, defaultright) VALUES ", infos);
  Insert("INSERT INTO view_node (nodeid, nodetype, nodedataid, viewid, companyid, tag) VALUES ", nodes);
  Insert("INSERT INTO view_ref (nodeid, parentnodeid, viewid, sortnum, caption) VALUES ", refs);
  // Refreshes the table statistics after the bulk load, so that the optimiser plans for the seeded
  // sizes.
  RunTestSql(kDb, "ANALYZE TABLE dept, deptemp, employee, view_node, view_ref, view_info;");
}

// Total reply bytes seen by the callback; the recursive search below has no return value to check
// and is judged by the growth of this total.
size_t gReplyBytes = 0;
void CountReply(const char*, const void*, int32_t size, const char*) { gReplyBytes += static_cast<size_t>(size); }

void Print(const char* name, const TFigures& f) {
  std::printf("%s_p50: %.2f ms\n", name, f.p50ms);
  std::printf("%s_p99: %.2f ms\n", name, f.p99ms);
}

int Bench(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const TSize size = smoke ? TSize{2000, 200, 10, 30} : TSize{50000, 2000, 100, 60};
  const std::string folder = HostFolder();
  InstallTestKeys(folder);
  // The fixed seed makes runs draw the same views and the same queries.
  std::mt19937 rng(7);
  Seed(size, rng);
  WriteTestDbIni(folder + "db.ini", kDb);

  TTessaloyBinding binding;
  binding.Load(folder);
  binding.SetDbHandleCallback(CountReply);
  std::uniform_int_distribution<int> user(0, size.employees - 1), dept(0, size.depts - 1);
  // Both a missing answer and an empty text count as failed.
  auto ok = [](const std::optional<std::string>& a) { return a && !a->empty(); };

  const int scale = smoke ? 10 : 1;
  binding.GetCompanysAndViews(10000);  // the pool opens its connection
  const TFigures views = Measure(1000 / scale, [&](int) { return ok(binding.GetCompanysAndViews(10000 + user(rng))); });
  const TFigures tree = Measure(300 / scale, [&](int) { return ok(binding.GetCompanyTree(1, 0)); });
  const TFigures oneDept = Measure(1000 / scale, [&](int) { return ok(binding.GetDeptEmployee(Dept(dept(rng)), 1, 0)); });
  const TFigures company = Measure(smoke ? 3 : 30, [&](int) { return ok(binding.GetDeptEmployee("", 1, 0)); });
  // The 100 items are drawn and turned into text inside the timed call, so their cost is part of
  // this figure. The reply must have reached CountReply by the time dbhandle returns, or the call
  // counts as failed.
  const TFigures paths = Measure(300 / scale, [&](int) {
    TJson items = TJson::array();
    for (int i = 0; i < 100; ++i) items.push_back({{"eid", 1}, {"deptid", Dept(dept(rng))}});
    TJson heads = {{"requesttype", "SearchDeptRecursiveInfo"}, {"SearchDeptRecursiveInfo", items}};
    const size_t before = gReplyBytes;
    binding.dbhandle(JsonToAscii(heads), nullptr, 0, "bench");
    return gReplyBytes > before;
  });
  // One more call, untimed, only to learn the answer's size; a missing answer gives 0 and isn't
  // added to the failures.
  const size_t companyBytes = binding.GetDeptEmployee("", 1, 0).value_or("").size();

  std::printf("org_employees: %d employees\n", size.employees);
  std::printf("org_departments: %d departments\n", size.depts);
  std::printf("org_views: %d views\n", size.views);
  Print("org_companys_and_views", views);
  Print("org_company_tree", tree);
  Print("org_dept_employee_one", oneDept);
  Print("org_dept_employee_company", company);
  std::printf("org_dept_employee_company_size: %zu bytes\n", companyBytes);
  Print("org_search_dept_recursive_100", paths);
  const size_t failed = views.failed + tree.failed + oneDept.failed + company.failed + paths.failed;
  std::printf("org_failed: %zu calls\n", failed);
  return failed == 0 ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv) { return RunHosted(argc, argv, ORV_TESSALOY_LIBRARY, Bench); }
