#include "UDTTransfer.h"

#include <arpa/inet.h>
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "console/net/NetIOHandler.h"
#include "console/net/NetUDTEngine.h"
#include "console/net/NetUDTSocket.h"
#include "console/net/NetWorkEngine.h"
#include "sys/RefCounted.h"
#include "sys/SharedMemory.h"

namespace {

using TClock = std::chrono::steady_clock;

double MsSince(TClock::time_point t) { return std::chrono::duration<double, std::milli>(TClock::now() - t).count(); }

std::string Hex(const unsigned char* d, unsigned n) {
  std::string s;
  char b[3];
  for (unsigned i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", d[i]);
    s += b;
  }
  return s;
}

struct TSha256 {
  TSha256() : Ctx(EVP_MD_CTX_new()) { EVP_DigestInit_ex(Ctx, EVP_sha256(), nullptr); }
  ~TSha256() { EVP_MD_CTX_free(Ctx); }
  void Update(const void* d, size_t n) { EVP_DigestUpdate(Ctx, d, n); }
  std::string Final() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_DigestFinal_ex(Ctx, md, &n);
    return Hex(md, n);
  }
  EVP_MD_CTX* Ctx;
};

// The receiving side: reads everything that comes and hashes it.
struct TReceiver {
  std::mutex Lock;
  TSha256 Hash;
  std::vector<uint8_t> Buf = std::vector<uint8_t>(65536);
  std::atomic<int64_t> Received{0};
  std::atomic<bool> Closed{false};
  std::atomic<int64_t> ReceivedAtClose{-1};
  TClock::time_point FirstByte{};
  TClock::time_point LastByte{};
  TNetIOHandler* Handler = nullptr;  // one reference
  TNetUDTSocket* Socket = nullptr;   // one reference
};

}  // namespace

TUDTTransferResult RunUDTTransfer(TNetWorkEngine& Net, const TUDTTransferOptions& Options) {
  TUDTTransferResult r;
  TNetUDTEngine& sender = *Net.UDTEngine();
  std::unique_ptr<TUDTTestRelay> relay;
  if (Options.ThroughRelay) relay = std::make_unique<TUDTTestRelay>(Options.Faults);

  TNetUDTEngineSettings rs;
  rs.Loopback = true;
  auto receiverEngine = std::make_unique<TNetUDTEngine>(nullptr, rs);
  auto rx = std::make_shared<TReceiver>();
  receiverEngine->OnUDTSocketAccept = [&Net, rx](void*, TNetUDTSocket* S, TNetSocketType, const std::string&) {
    S->AddRef();
    rx->Socket = S;
    auto* h = new TNetIOHandler(Net, S);
    h->AddRef();
    rx->Handler = h;
    h->OnBuffer = [rx](TNetIOHandler* c, void* b, int32_t n) {
      {
        std::lock_guard g(rx->Lock);
        if (rx->Received.load() == 0) rx->FirstByte = TClock::now();
        rx->Hash.Update(b, static_cast<size_t>(n));
        rx->LastByte = TClock::now();
      }
      rx->Received.fetch_add(n);
      c->ReadBufferAny(rx->Buf.data(), static_cast<int32_t>(rx->Buf.size()));
    };
    h->OnClose = [rx](TNetIOHandler*) {
      rx->ReceivedAtClose.store(rx->Received.load());
      rx->Closed.store(true);
    };
    h->ReadBufferAny(rx->Buf.data(), static_cast<int32_t>(rx->Buf.size()));
  };
  if (!receiverEngine->Run(0)) return r;

  // The data.
  auto* data = new TSharedMemory();
  data->SetSize(Options.Bytes);
  uint32_t x = 2463534242u;
  for (int64_t i = 0; i < Options.Bytes; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    data->Memory()[i] = static_cast<uint8_t>(x);
  }
  {
    TSha256 h;
    h.Update(data->Memory(), static_cast<size_t>(Options.Bytes));
    r.SentSha256 = h.Final();
  }

  const uint32_t loopback = htonl(INADDR_LOOPBACK);
  const auto start = TClock::now();
  TNetUDTSocket* s = TNetUDTSocket::Create(sender, receiverEngine->UDTEngineID(), loopback, receiverEngine->UdpPort(),
                                           Options.ThroughRelay, loopback, relay ? relay->Port() : 0);
  std::atomic<bool> senderClosed{false};
  TClock::time_point closedAt{};
  if (s->Connect(10000)) {
    s->AddRef();  // kept to watch the drop
    auto* h = new TNetIOHandler(Net, s);
    h->OnClose = [&](TNetIOHandler*) {
      closedAt = TClock::now();
      senderClosed.store(true);
    };
    h->WriteMem(data, 0);
    h->CloseGraceful();
    const auto deadline = start + std::chrono::milliseconds(Options.TimeoutMs);
    while (!(rx->Closed.load() && senderClosed.load()) && TClock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (senderClosed.load()) {
      while (!s->Destroyed() && TClock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (s->Destroyed()) r.CloseToDropMs = std::chrono::duration<double, std::milli>(TClock::now() - closedAt).count();
    }
    const TNetUDTStats st = s->Stats();
    r.DataSent = st.DataSent;
    r.TimerResends = st.TimerResends;
    r.FastResends = st.FastResends;
    r.RTO = s->RTO();
    if (!senderClosed.load()) h->Close();
    s->Release();
  } else {
    TNetUDTSocket::CloseSocket(s);
    s->Release();
  }
  data->Release();

  {
    std::lock_guard g(rx->Lock);
    r.Received = rx->Received.load();
    r.ReceivedSha256 = rx->Hash.Final();
    if (r.Received > 0) {
      r.FirstByteMs = std::chrono::duration<double, std::milli>(rx->FirstByte - start).count();
      r.Seconds = std::chrono::duration<double>(rx->LastByte - start).count();
    }
  }
  r.EndAfterLastByte = rx->Closed.load() && rx->ReceivedAtClose.load() == Options.Bytes;
  r.Completed = r.EndAfterLastByte && r.Received == Options.Bytes;
  if (rx->Socket) {
    const uint64_t duplicates = rx->Socket->Stats().Duplicates;
    const uint64_t relayDuplicates = relay ? relay->Stats().Duplicated : 0;
    r.SpuriousResends = duplicates > relayDuplicates ? duplicates - relayDuplicates : 0;
  }
  if (rx->Handler) {
    if (!rx->Closed.load()) rx->Handler->Close();
    rx->Handler->Release();
  }
  receiverEngine.reset();
  if (rx->Socket) rx->Socket->Release();
  (void)MsSince;
  return r;
}
