// Logins per second through ValidateUserEx of libTessaloy.so, in database mode and in cache
// mode, against the private MariaDB with 10 000 users. Prints "name: value unit" lines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "TessaloyHost.h"
#include "TestDb.h"
#include "TestKeys.h"
#include "base/Digest.h"
#include "base/SuperObjectEx.h"
#include "config/PubConfiger.h"
#include "tessaloy/TessaloyBinding.h"
#include "tessaloy/UserValidateAnswer.h"

namespace {
using Clock = std::chrono::steady_clock;

struct TRun {
  double perSecond = 0;
  double p50us = 0;
  double p99us = 0;
  int refused = 0;
};

// Runs perThread logins on each thread and merges the samples. Each thread writes only its own
// slot of lat and refused, so no lock is needed. The thread count and perThread must both be
// positive, as the percentiles index into the merged samples.
TRun Measure(const TTessaloyBinding& binding, const std::vector<std::string>& logins, int threads, int perThread) {
  std::vector<std::vector<double>> lat(static_cast<size_t>(threads));
  std::vector<int> refused(static_cast<size_t>(threads), 0);
  const auto start = Clock::now();
  {
    // The jthreads join when this scope ends, so the slots are complete before they are read
    // below.
    std::vector<std::jthread> pool;
    for (int t = 0; t < threads; ++t)
      pool.emplace_back([&, t] {
        auto& mine = lat[static_cast<size_t>(t)];
        mine.reserve(static_cast<size_t>(perThread));
        for (int i = 0; i < perThread; ++i) {
          // Threads start at different users and step by 31, which shares no factor with 500 or 10
          // 000, so a thread meets every user before repeating one. With 500 users, t = 1 and i =
          // 2 give 7981 % 500 = 481.
          const std::string& login = logins[static_cast<size_t>(t * 7919 + i * 31) % logins.size()];
          const auto t0 = Clock::now();
          auto answer = binding.ValidateUserEx(login);
          mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
          // A missing Result reads as -1 and counts as refused. The answer is parsed after the
          // sample is taken, so parsing lowers the rate but not the latency.
          if (JsonInt(UserValidateAnswerHeads(answer), "Result", -1) <= 0) ++refused[static_cast<size_t>(t)];
        }
      });
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (auto& v : lat) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  TRun r;
  r.perSecond = static_cast<double>(all.size()) / seconds;
  // 8 threads with 1 500 logins give 12 000 samples: p50 is at index 6 000, p99 at 11 880.
  r.p50us = all[all.size() / 2];
  r.p99us = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  for (int n : refused) r.refused += n;
  return r;
}

int Bench(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const int users = smoke ? 500 : 10000;
  const int threads = 8;
  const std::string folder = HostFolder();
  InstallTestKeys(folder);
  CreateTestDatabase("bench_provider");
  WriteTestDbIni(folder + "db.ini", "bench_provider");

  std::string employees, members;
  std::vector<std::string> logins;
  for (int i = 0; i < users; ++i) {
    const std::string name = "user" + std::to_string(i);
    // The table holds the MD5 of the password, and the login sends the MD5 of that text followed
    // by the challenge. User 3 has the password "pw3" and the challenge "C39".
    const std::string stored = MD5String("pw" + std::to_string(i));
    employees += (i ? "," : "") + std::string("(") + std::to_string(1000 + i) + ",'" + name + "','" + stored + "','R')";
    members += (i ? "," : "") + std::string("(") + std::to_string(1000 + i) + ",'d1',1)";
    const std::string challenge = "C" + std::to_string(i * 13);
    TJson login = NewJsonObject();
    login["username"] = name;
    login["companyid"] = "1";
    login["extinfo"] = "";
    login["password"] = MD5String(stored + challenge);
    login["challengecode"] = challenge;
    login["pw"] = "";
    // Logins are prepared before any timing, so building and hashing them costs the measurement
    // nothing.
    logins.push_back(JsonToAscii(login));
  }
  RunTestSql("bench_provider", "INSERT INTO employee (userid, username, password, realname) VALUES " + employees +
                                   "; INSERT INTO deptemp (userid, deptid, companyid) VALUES " + members + ";");

  TTessaloyBinding binding;
  binding.Load(folder);
  PubConfiger().SetInteger("loginserver", "check", 0);
  PubConfiger().SetInteger("IMAnalyse", "loginanalyse", 0);

  PubConfiger().SetInteger("LoginMode", "ValidateMode", 0);
  Measure(binding, logins, threads, smoke ? 10 : 100);  // warm the pool
  const TRun db = Measure(binding, logins, threads, smoke ? 50 : 1500);
  // The mode changes between two Measure calls, when the threads of the first have been joined, so
  // no login of this program is under way.
  PubConfiger().SetInteger("LoginMode", "ValidateMode", 2);
  Measure(binding, logins, threads, smoke ? 10 : 100);  // loads the cache
  // Far more logins than in database mode: 320 000 against 12 000 in a full run.
  const TRun cache = Measure(binding, logins, threads, smoke ? 500 : 40000);

  std::printf("validate_users: %d users\n", users);
  std::printf("validate_threads: %d threads\n", threads);
  std::printf("validate_db_rate: %.0f logins/s\n", db.perSecond);
  std::printf("validate_db_p50: %.1f us\n", db.p50us);
  std::printf("validate_db_p99: %.1f us\n", db.p99us);
  std::printf("validate_cache_rate: %.0f logins/s\n", cache.perSecond);
  std::printf("validate_cache_p50: %.1f us\n", cache.p50us);
  std::printf("validate_cache_p99: %.1f us\n", cache.p99us);
  std::printf("validate_refused: %d logins\n", db.refused + cache.refused);
  // Refusals in the two warm-up passes don't affect the exit code.
  return db.refused + cache.refused == 0 ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv) { return RunHosted(argc, argv, ORV_TESSALOY_LIBRARY, Bench); }
