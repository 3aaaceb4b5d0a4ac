#pragma once
// A packet connection on one end of a loopback pair and a raw blocking client on the other.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "Sockets.h"
#include "WaitFor.h"
#include "net/SvrCompletionPortEngine.h"
#include "packet/IMBinaryPacketIO.h"
#include "packet/IMServerPacketIO.h"
#include "sys/RefCounted.h"

namespace packettest {

template <class TIO, class TPkt>
class TLinkBase {
 public:
  TIO* io = nullptr;  // one reference of our own besides the connection's open one
  int client = -1;

  ~TLinkBase() {
    io->Close();
    io->Release();
    EXPECT_TRUE(WaitFor([&] { return freed->load(); })) << "connection not freed";
    ::close(client);
  }
  std::vector<TRef<TPkt>> Packets() {
    std::lock_guard g(lock);
    return got;
  }
  size_t Count() {
    std::lock_guard g(lock);
    return got.size();
  }
  /// Deadline a guard against a hang only: 100 000 packets under a sanitizer on a loaded machine take a while.
  bool WaitCount(size_t n, int ms = 120000) {
    return WaitFor([&] { return Count() >= n; }, ms);
  }
  bool Closed() const { return closed->load(); }
  void Send(const std::string& s) { SendAll(client, s); }

 protected:
  void Wire() {
    io->AddRef();
    auto c = closed;
    auto f = freed;
    io->OnClose = [c](TSvrNetIoHandler*) { c->store(true); };
    io->OnFree = [f](TSvrNetIoHandler*) { f->store(true); };
  }
  void Keep(TPkt* p) {
    std::lock_guard g(lock);
    got.push_back(TRef<TPkt>::Share(p));
  }
  std::mutex lock;
  std::vector<TRef<TPkt>> got;
  std::shared_ptr<std::atomic<bool>> closed = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> freed = std::make_shared<std::atomic<bool>>(false);
};

/// Text connection that keeps every packet and asks for the next one from OnIMPacket.
class TTextLink : public TLinkBase<TIMServerPacketIO, TIMPacket> {
 public:
  std::atomic<bool> Rearm{true};
  explicit TTextLink(TSvrCompletionPortEngine& engine) {
    auto [s, c] = TcpPair();
    client = c;
    io = new TIMServerPacketIO(engine, s, "test");
    Wire();
    io->OnIMPacket = [this](TSvrNetIoHandler*, TIMPacket* p) {
      Keep(p);
      if (Rearm) io->ReadPacketCmdAndHeads();
    };
  }
};

/// Binary connection, same shape.
class TBinaryLink : public TLinkBase<TIMBinaryPacketIO, TIMBinaryPacket> {
 public:
  explicit TBinaryLink(TSvrCompletionPortEngine& engine, bool trusty = false) {
    auto [s, c] = TcpPair();
    client = c;
    io = new TIMBinaryPacketIO(engine, s, false, "test");
    io->SetTrusty(trusty);
    Wire();
    io->OnIMBinaryPacket = [this](TSvrNetIoHandler*, TIMBinaryPacket* p) {
      Keep(p);
      io->ReadPacket();
    };
  }
};

}  // namespace packettest
