/*
 * Sends one generated byte stream between two UDT engines and measures what arrived.
 * RunUDTTransfer sets up the relay if one is wanted, runs the receiver, lets SendUDTStream connect
 * and write, then merges both ends' figures into one result. The receiver's callbacks run on
 * engine workers and share TState with the waiting thread: each read is hashed before the next is
 * asked for, and the close finishes the hash before it sets Closed, which WaitEnd polls. Run must
 * succeed before the receiver's engine ID and port are handed to a sender.
 */
#include "UDTTransfer.h"

#include <arpa/inet.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "console/net/NetIOHandler.h"
#include "console/net/NetUDTEngine.h"
#include "console/net/NetUDTSocket.h"
#include "console/net/NetWorkEngine.h"
#include "sys/RefCounted.h"
#include "sys/SharedMemory.h"

namespace corlane {

namespace {

using TClock = std::chrono::steady_clock;

std::string Hex(const unsigned char* d, unsigned n) {
  // Two digits per byte, zero padded: 0x0A gives "0a". The third byte of b holds snprintf's
  // terminator.
  std::string s;
  char b[3];
  for (unsigned i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", d[i]);
    s += b;
  }
  return s;
}

struct TSha256 {
  // The object owns the OpenSSL context, so copying is deleted: two copies would free it twice.
  // Final ends the digest, and no Update may follow it.
  TSha256() : Ctx(EVP_MD_CTX_new()) { EVP_DigestInit_ex(Ctx, EVP_sha256(), nullptr); }
  ~TSha256() { EVP_MD_CTX_free(Ctx); }
  TSha256(const TSha256&) = delete;
  TSha256& operator=(const TSha256&) = delete;
  void Update(const void* d, size_t n) { EVP_DigestUpdate(Ctx, d, n); }
  std::string Final() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_DigestFinal_ex(Ctx, md, &n);
    return Hex(md, n);
  }
  EVP_MD_CTX* Ctx;
};

/// The stream's bytes: xorshift32 from a fixed seed.
TSharedMemory* TransferData(int64_t Bytes) {
  // The caller gets the new object and gives it up with Release.
  auto* data = new TSharedMemory();
  data->SetSize(Bytes);
  // The state must not start at 0, where xorshift would stay. The fixed seed lets two processes
  // compute the same hash without exchanging data.
  uint32_t x = 2463534242u;
  for (int64_t i = 0; i < Bytes; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    data->Memory()[i] = static_cast<uint8_t>(x);
  }
  return data;
}

std::string Sha256Of(TSharedMemory* Data) {
  TSha256 h;
  h.Update(Data->Memory(), static_cast<size_t>(Data->Size()));
  return h.Final();
}

}  // namespace

// What the receiving end saw; shared with its callbacks on the engine's workers.
struct TUDTTransferReceiver::TState {
  std::mutex Lock;
  TSha256 Hash;
  // One buffer is enough because the next read starts only after the previous bytes were hashed.
  std::vector<uint8_t> Buf = std::vector<uint8_t>(65536);
  std::atomic<int64_t> Received{0};
  std::atomic<bool> Closed{false};
  // -1 means no close yet, which 0 could not say: a stream may close after no bytes at all.
  std::atomic<int64_t> ReceivedAtClose{-1};
  std::string Sha256;  // the hash, once closed
  TClock::time_point FirstByte{};
  TClock::time_point LastByte{};
  TNetIOHandler* Handler = nullptr;  // one reference
  TNetUDTSocket* Socket = nullptr;   // one reference
};

TUDTTransferReceiver::TUDTTransferReceiver(TNetWorkEngine& Net) : FNet(Net), FState(std::make_shared<TState>()) {
  TNetUDTEngineSettings rs;
  rs.Loopback = true;
  FEngine = std::make_unique<TNetUDTEngine>(nullptr, rs);
  FEngine->OnUDTSocketAccept = [&Net, rx = FState](void*, TNetUDTSocket* S, TNetSocketType, const std::string&) {
    if (rx->Socket) return;  // one stream per receiver
    // This reference keeps the socket's statistics readable in Collect after the connection has
    // ended.
    S->AddRef();
    rx->Socket = S;
    auto* h = new TNetIOHandler(Net, S);
    h->AddRef();
    rx->Handler = h;
    h->OnBuffer = [rx](TNetIOHandler* c, void* b, int32_t n) {
      {
        std::lock_guard g(rx->Lock);
        // Received is raised after this block, so it is still 0 for the first piece alone.
        if (rx->Received.load() == 0) rx->FirstByte = TClock::now();
        rx->Hash.Update(b, static_cast<size_t>(n));
        rx->LastByte = TClock::now();
      }
      rx->Received.fetch_add(n);
      c->ReadBufferAny(rx->Buf.data(), static_cast<int32_t>(rx->Buf.size()));
    };
    h->OnClose = [rx](TNetIOHandler*) {
      {
        std::lock_guard g(rx->Lock);
        rx->Sha256 = rx->Hash.Final();
      }
      // Closed is set last, so a thread that sees it true also finds Sha256 and ReceivedAtClose
      // filled in.
      rx->ReceivedAtClose.store(rx->Received.load());
      rx->Closed.store(true);
    };
    // The first read starts once both callbacks are in place, so no completion can miss them.
    h->ReadBufferAny(rx->Buf.data(), static_cast<int32_t>(rx->Buf.size()));
  };
}

TUDTTransferReceiver::~TUDTTransferReceiver() {
  TState& rx = *FState;
  if (rx.Handler) {
    if (!rx.Closed.load()) rx.Handler->Close();
    rx.Handler->Release();
  }
  // The handler is closed while the engine still exists; the socket may outlive the engine through
  // the reference held here.
  FEngine.reset();
  if (rx.Socket) rx.Socket->Release();
}

bool TUDTTransferReceiver::Run() { return FEngine->Run(0); }
uint32_t TUDTTransferReceiver::EngineID() const { return FEngine->UDTEngineID(); }
uint16_t TUDTTransferReceiver::Port() const { return FEngine->UdpPort(); }

bool TUDTTransferReceiver::WaitEnd(int TimeoutMs) {
  const auto deadline = TClock::now() + std::chrono::milliseconds(TimeoutMs);
  while (!FState->Closed.load() && TClock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return FState->Closed.load();
}

void TUDTTransferReceiver::Collect(TUDTTransferResult& R, int64_t Expected, TClock::time_point Start,
                                   uint64_t RelayDuplicates) const {
  TState& rx = *FState;
  {
    std::lock_guard g(rx.Lock);
    R.Received = rx.Received.load();
    R.ReceivedSha256 = rx.Closed.load() ? rx.Sha256 : std::string();
    // Without a first byte the time points are still at their default, and differences from Start
    // would mean nothing.
    if (R.Received > 0) {
      R.FirstByteMs = std::chrono::duration<double, std::milli>(rx.FirstByte - Start).count();
      R.Seconds = std::chrono::duration<double>(rx.LastByte - Start).count();
    }
  }
  R.EndAfterLastByte = rx.Closed.load() && rx.ReceivedAtClose.load() == Expected;
  R.Completed = R.EndAfterLastByte && R.Received == Expected;
  if (rx.Socket) {
    const uint64_t duplicates = rx.Socket->Stats().Duplicates;
    // Five repeats of which the relay made three leave 2; three against five give 0 instead of
    // wrapping the unsigned difference.
    R.SpuriousResends = duplicates > RelayDuplicates ? duplicates - RelayDuplicates : 0;
  }
}

std::string UDTTransferSha256(int64_t Bytes) {
  TSharedMemory* data = TransferData(Bytes);
  std::string sha = Sha256Of(data);
  data->Release();
  return sha;
}

TUDTTransferResult SendUDTStream(TNetWorkEngine& Net, uint32_t EngineID, uint16_t Port, uint16_t RelayPort,
                                 const TUDTTransferOptions& Options) {
  TUDTTransferResult r;
  TSharedMemory* data = TransferData(Options.Bytes);
  r.SentSha256 = Sha256Of(data);
  const uint32_t loopback = htonl(INADDR_LOOPBACK);
  // The clock starts after the data is generated and hashed, so neither counts as transfer time.
  const auto start = TClock::now();
  r.Connecting = start;
  TNetUDTSocket* s = TNetUDTSocket::Create(*Net.UDTEngine(), EngineID, loopback, Port, RelayPort != 0, loopback, RelayPort);
  if (s->Connect(10000)) {
    s->AddRef();  // kept to watch the drop
    // Shared with the handler's close, which may come late.
    struct TClosed {
      std::atomic<bool> Done{false};
      std::atomic<TClock::rep> At{0};
    };
    auto c = std::make_shared<TClosed>();
    auto* h = new TNetIOHandler(Net, s);
    h->OnClose = [c](TNetIOHandler*) {
      // The time is stored before Done, so whoever sees Done reads a valid close time.
      c->At.store(TClock::now().time_since_epoch().count());
      c->Done.store(true);
    };
    h->WriteMem(data, 0);
    // The close is requested without waiting for the write; the receiver's EndAfterLastByte checks
    // that the end still came behind the bytes.
    h->CloseGraceful();
    const auto deadline = start + std::chrono::milliseconds(Options.TimeoutMs);
    while (!c->Done.load() && TClock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (c->Done.load()) {
      r.SenderClosed = true;
      const TClock::time_point closedAt{TClock::duration(c->At.load())};
      // The overall deadline caps the wait: with a 120 s limit and a close at 118 s, 2 s remain,
      // not 10.
      const auto dropBy = std::min(deadline, closedAt + std::chrono::milliseconds(Options.DropWaitMs));
      while (!s->Destroyed() && TClock::now() < dropBy) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (s->Destroyed()) r.CloseToDropMs = std::chrono::duration<double, std::milli>(TClock::now() - closedAt).count();
    }
    const TNetUDTStats st = s->Stats();
    r.DataSent = st.DataSent;
    r.TimerResends = st.TimerResends;
    r.FastResends = st.FastResends;
    r.RTO = s->RTO();
    r.LongestRTT = st.LongestRTT;
    if (!c->Done.load()) h->Close();
    s->Release();
  } else {
    TNetUDTSocket::CloseSocket(s);
    s->Release();
  }
  data->Release();
  return r;
}

bool TimerResendsFollowLateAcks(uint64_t Resends, double LongestRTT) { return Resends == 0 || LongestRTT >= kUDTMinRTO; }

TUDTTransferResult RunUDTTransfer(TNetWorkEngine& Net, const TUDTTransferOptions& Options) {
  std::unique_ptr<TUDTTestRelay> relay;
  uint16_t relayPort = 0;
  if (Options.ThroughRelay) {
    relayPort = Options.RelayPort;
    if (relayPort == 0) {
      relay = std::make_unique<TUDTTestRelay>(Options.Faults);
      relayPort = relay->Port();
    }
  }
  TUDTTransferReceiver receiver(Net);
  if (!receiver.Run()) return {};
  TUDTTransferResult r = SendUDTStream(Net, receiver.EngineID(), receiver.Port(), relayPort, Options);
  // Both ends share one time budget, counted from the connect. Once it is used up the wait is 0
  // and WaitEnd just reports the present state.
  const auto left =
      Options.TimeoutMs - std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - r.Connecting).count();
  receiver.WaitEnd(static_cast<int>(std::max<int64_t>(left, 0)));
  receiver.Collect(r, Options.Bytes, r.Connecting, relay ? relay->Stats().Duplicated : 0);
  return r;
}

}  // namespace corlane
