// Router messages per second and latency: between two devices, and to a group of 100.
// Prints "name: value unit" lines. --smoke runs a short pass.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Percentile.h"
#include "RouterRig.h"
#include "TempDir.h"
#include "TestKeys.h"
#include "WaitFor.h"
#include "link/IMRouterDevice.h"
#include "log/SysLog.h"
#include "net/NetRuntime.h"
#include "net/SvrCompletionPortEngine.h"
#include "router/IMDoMainRouter.h"
#include "sys/SharedMemory.h"

namespace {

using Clock = std::chrono::steady_clock;

// Sender and receivers share this process and its steady clock, so a stamp taken on one thread can
// be subtracted on another.
int64_t NowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

/// A device that records the latency of every message it receives.
struct TBenchDevice {
  std::unique_ptr<TIMRouterDevice> Device;
  // Lets Run poll the progress without taking Lock.
  std::atomic<int64_t> Received{0};
  std::mutex Lock;
  std::vector<int64_t> Latency;
  // The packet handler keeps this object's address, so the device must stay where it was built.
  // Name, groups and handler are all set before Run starts the device.
  TBenchDevice(TSvrCompletionPortEngine& Engine, int Port, const std::string& Name, const TStringArray& Groups) {
    Device = std::make_unique<TIMRouterDevice>(Engine);
    Device->SetRouterHost("127.0.0.1");
    Device->SetRouterPort(Port);
    Device->SetDeviceName(Name);
    Device->SetContext("bench");
    for (const auto& g : Groups) Device->AddToGroup(g);
    Device->OnPacket = [this](int32_t, const std::string&, const TStringArray&, const TStringArray&, TSharedMemory* Content,
                              int32_t) {
      // The first 8 bytes of a message hold the time it was sent, as written by Run.
      int64_t sent = 0;
      if (Content && Content->Size() >= 8) std::memcpy(&sent, Content->Memory(), 8);
      {
        std::lock_guard g(Lock);
        Latency.push_back(NowNs() - sent);
      }
      // Counted after the sample is stored, so a delivery that Run has seen already has its
      // latency in the list.
      Received.fetch_add(1);
    };
    Device->Run();
  }
};

/// The percentile of latencies in ns, in us.
double PercentileUs(std::vector<int64_t>& v, double p) { return static_cast<double>(Percentile(v, p)) / 1000.0; }

// Sends Count messages of Size bytes from Sender to Bodys/Groups with at most Window
// deliveries outstanding; returns the deliveries per second.
double Run(TBenchDevice& Sender, std::vector<TBenchDevice*> Receivers, const TStringArray& Bodys, const TStringArray& Groups,
           int Count, size_t Size, int Window) {
  auto delivered = [&] {
    int64_t n = 0;
    for (auto* r : Receivers) n += r->Received.load();
    return n;
  };
  // Deliveries made before this call are subtracted, so only those after this point count.
  const int64_t start = delivered();
  const int64_t fan = static_cast<int64_t>(Receivers.size());
  // Size must be at least 8, because the time stamp overwrites the start of the payload.
  std::string payload(Size, 'p');
  auto t0 = Clock::now();
  for (int i = 0; i < Count; ++i) {
    // Both sides count deliveries, not messages. With 100 receivers and a window of 16, message 20
    // waits until 2 000 minus the delivered count is at most 1 600, so until 400 have arrived.
    while ((static_cast<int64_t>(i) * fan) - (delivered() - start) > static_cast<int64_t>(Window) * fan)
      std::this_thread::yield();
    // Stamped after the wait for the window, so the throttling isn't part of the latency.
    const int64_t ts = NowNs();
    std::memcpy(payload.data(), &ts, 8);
    TSharedMemory* m = NewSharedMemory(payload);
    Sender.Device->SendMessage(m, Bodys, Groups, 0, 0);
    m->Release();
  }
  // Waits up to 60 seconds for the rest. If some never arrive, the rate covers those that did, and
  // the wait counts in its time.
  WaitFor([&] { return delivered() - start >= static_cast<int64_t>(Count) * fan; }, 60000);
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  return static_cast<double>(delivered() - start) / secs;
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  TempDir dir;
  InstallTestKeys(dir.path());
  auto routerEngine = std::make_unique<TSvrCompletionPortEngine>(1);
  auto clientEngine = std::make_unique<TSvrCompletionPortEngine>(1);
  auto runtime = std::make_unique<TNetRuntime>(TNetSettings{});
  int rc = 0;
  {
    // The devices live in inner scopes and go before the router, and the router goes before the
    // engines are closed.
    TRouterRig router("bench", routerEngine.get());
    const int port = router.Port();
    {
      TBenchDevice a(*clientEngine, port, "BenchA", {}), b(*clientEngine, port, "BenchB", {});
      if (!WaitFor([&] { return a.Device->IsReady() && b.Device->IsReady(); }, 10000)) return 1;
      const int count = smoke ? 2000 : 200000;
      const double rate = Run(a, {&b}, {"BenchB"}, {}, count, 128, 256);
      std::printf("router_device_to_device_rate: %.0f msg/s\n", rate);
      std::printf("router_device_to_device_p50: %.1f us\n", PercentileUs(b.Latency, 0.50));
      std::printf("router_device_to_device_p99: %.1f us\n", PercentileUs(b.Latency, 0.99));
    }
    {
      const int members = 100;
      // Held by pointer, since a device with a mutex and an atomic can't be moved when the vector
      // grows.
      std::vector<std::unique_ptr<TBenchDevice>> group;
      for (int i = 0; i < members; ++i)
        group.push_back(
            std::make_unique<TBenchDevice>(*clientEngine, port, "Member" + std::to_string(i), TStringArray{"BenchGroup"}));
      TBenchDevice sender(*clientEngine, port, "GroupSender", {});
      // All 100 members and the sender must be ready within 20 seconds; a member joining later
      // would miss messages that Run waits for.
      bool ready = WaitFor(
          [&] {
            if (!sender.Device->IsReady()) return false;
            for (auto& m : group)
              if (!m->Device->IsReady()) return false;
            return true;
          },
          20000);
      if (!ready) {
        // Sets the exit code instead of returning, so the ordered shutdown at the end still runs.
        rc = 1;
      } else {
        std::vector<TBenchDevice*> receivers;
        for (auto& m : group) receivers.push_back(m.get());
        const int count = smoke ? 100 : 5000;
        const double rate = Run(sender, receivers, {}, {"BenchGroup"}, count, 128, 16);
        std::vector<int64_t> all;
        for (auto& m : group) all.insert(all.end(), m->Latency.begin(), m->Latency.end());
        std::printf("router_group100_deliveries: %.0f msg/s\n", rate);
        // Each message is delivered to 100 members, so 50 000 deliveries per second mean 500
        // messages per second.
        std::printf("router_group100_messages: %.0f msg/s\n", rate / members);
        std::printf("router_group100_p50: %.1f us\n", PercentileUs(all, 0.50));
        std::printf("router_group100_p99: %.1f us\n", PercentileUs(all, 0.99));
      }
    }
  }
  // The workers end first; the watcher's last pass may still post socket closes to them.
  clientEngine->Close();
  routerEngine->Close();
  // The engine objects outlive the runtime, because its watcher may still post to them until it is
  // gone.
  runtime.reset();
  clientEngine.reset();
  routerEngine.reset();
  return rc;
}
