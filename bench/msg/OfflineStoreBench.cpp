// The offline-message store of libTessaloy.so against the private MariaDB: stores per second
// for 1, 500 and 1001 receivers, and one pick-up of 10 000 waiting messages. Prints
// "name: value unit" lines.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TessaloyHost.h"
#include "TestDb.h"
#include "TestKeys.h"
#include "base/SuperObjectEx.h"
#include "tessaloy/TessaloyBinding.h"

namespace {
using Clock = std::chrono::steady_clock;

// Order goes into both createtime and orderid, so messages built in a loop carry rising values in
// both.
std::string StoreJson(const std::string& Id, const std::vector<std::string>& Users, int Order) {
  // The 40 in the head line is the length of the body appended here; change both together.
  const std::string wire = "MSG 40\r\n{\"_MSGSND\":\"1001\"}\r\n" + std::string(40, 'm');
  return JsonToAscii(TJson{{"sender", "1001"},
                           {"userid", Users},
                           {"msgid", Id},
                           {"content", wire},
                           {"createtime", 46000.0 + Order / 86400000.0},
                           {"orderid", Order}});
}

// Prefix keeps message ids apart between series, while the receivers start at 20000 each time and
// so overlap.
double StoresPerSecond(const TTessaloyBinding& Binding, size_t Receivers, int Count, const std::string& Prefix) {
  std::vector<std::string> users;
  for (size_t i = 0; i < Receivers; ++i) users.push_back(std::to_string(20000 + i));
  std::vector<std::string> texts;
  // All texts are built before the clock starts, which keeps JSON building out of the rate.
  for (int i = 0; i < Count; ++i) texts.push_back(StoreJson(Prefix + std::to_string(i), users, i));
  const auto start = Clock::now();
  for (const auto& t : texts)
    if (Binding.OfflineMessageStore(t) != 1) std::printf("store failed\n");
  return Count / std::chrono::duration<double>(Clock::now() - start).count();
}

int Bench(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const std::string folder = HostFolder();
  InstallTestKeys(folder);
  CreateTestDatabase("bench_offline");
  WriteTestDbIni(folder + "db.ini", "bench_offline");
  TTessaloyBinding binding;
  binding.Load(folder);

  // The result is dropped: these 20 stores take the first-call costs before the measured series.
  StoresPerSecond(binding, 1, 20, "warm");
  std::printf("offline_store_1_receiver: %.0f stores/s\n", StoresPerSecond(binding, 1, smoke ? 50 : 2000, "a"));
  // Fewer messages as receivers grow: 200 messages to 500 receivers make 100000 deliveries, 100 to
  // 1001 make 100100.
  std::printf("offline_store_500_receivers: %.0f stores/s\n", StoresPerSecond(binding, 500, smoke ? 5 : 200, "b"));
  std::printf("offline_store_1001_receivers: %.0f stores/s\n", StoresPerSecond(binding, 1001, smoke ? 5 : 100, "c"));

  // 10 000 messages waiting for one user.
  const int waiting = smoke ? 500 : 10000;
  // User 9 lies outside the 20000 range above, so the earlier series add nothing to this pick-up.
  for (int i = 0; i < waiting; ++i) binding.OfflineMessageStore(StoreJson("w" + std::to_string(i), {"9"}, i));
  const TJson in{{"userid", 9}};
  binding.OfflineMessagePickUp(JsonToAscii(in));  // warm
  const auto start = Clock::now();
  // Only this second, identical request is timed; the answer is parsed after the time is taken.
  auto answer = binding.OfflineMessagePickUp(JsonToAscii(in));
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // No answer prints as 0 messages, so read this count together with the time below.
  std::printf("offline_pickup_messages: %zu messages\n", answer ? ParseJson(*answer).size() : 0);
  // The line's name carries the number stored, so a smoke run prints offline_pickup_500.
  std::printf("offline_pickup_%d: %.1f ms\n", waiting, ms);
  return 0;
}
}  // namespace

int main(int argc, char** argv) { return RunHosted(argc, argv, ORV_TESSALOY_LIBRARY, Bench); }
