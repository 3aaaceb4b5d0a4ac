/*
 * Runs the router's own device, which logs in to its router over a socket like other devices and
 * answers requests for a random stretch of names registered under a given version. Packets go
 * through the base class first and then through a command table. The handler reads the router's
 * map directly, picks a window of names and sends it back to the asker.
 */
#include "router/IMDoMainRouterDevice.h"

#include "base/Identifiers.h"
#include "link/RouterCommands.h"
#include "packet/IMHeads.h"
#include "packet/IMPacket.h"
#include "router/IMDoMainRouter.h"
#include "sys/RefCounted.h"

TIMDomainRouterDevice::TIMDomainRouterDevice(TIMDomainRouter& ARouter, const std::string& Context, const std::string& Host)
    : TIMAppServerBase(Host, ARouter.BindPort(), RouterNames::SystemRouterDevice, Context + "_DomainRouterDevice",
                       &ARouter.EventEngine(), NewJsonArray()),
      FRouter(ARouter),
      FContext(Context + "_DomainRouterDevice") {
  const std::string seed = SecureRandomBytes(4);
  uint32_t v = 0;
  // Packs the bytes with the first one highest: 01 02 03 04 gives 0x01020304. The unsigned type
  // keeps bytes above 127 from sign-extending over the earlier ones.
  for (unsigned char c : seed) v = v << 8 | c;
  FRandom.seed(v);
  // Comes last, since a request handled after the start draws from FRandom.
  StartRouterDevice();
}

// Stopping here, not in the base destructor, ends the device while FRandom and its lock still
// exist.
TIMDomainRouterDevice::~TIMDomainRouterDevice() { StopRouterDevice(); }

void TIMDomainRouterDevice::DoRouterPacket(TIMPacket* packet) {
  TIMAppServerBase::DoRouterPacket(packet);
  Commands().Dispatch(*this, packet->Cmd(), nullptr, packet);
}

const TIMDomainRouterDevice::TPacketCommands& TIMDomainRouterDevice::Commands() {
  static const TPacketCommands table({{"VerRangFetch", &TIMDomainRouterDevice::OnVerRangFetch}});
  return table;
}

void TIMDomainRouterDevice::DoTicketValidateResult(const TJson& Session, int32_t Result, int32_t UserId,
                                                   const std::string& From) {
  TIMAppServerBase::DoTicketValidateResult(Session, Result, UserId, From);
}

TStringArray TIMDomainRouterDevice::PickRange(const TStringArray& Names, int32_t Start, int32_t RcdCnt) {
  TStringArray out;
  const int32_t n = static_cast<int32_t>(Names.size());
  if (n <= 1) return out;
  if (RcdCnt <= 0) RcdCnt = kDefaultRcdCnt;
  // A Start outside 0 to n - 2 falls back to 0: with five names, 3 is kept and 4 becomes 0.
  int32_t i = Start < 0 || Start > n - 2 ? 0 : Start;
  for (int32_t taken = 0; taken < n - 1 && taken < RcdCnt; ++taken) {
    out.push_back(Names[static_cast<size_t>(i)]);
    IncWithWrap(i, 0, n - 1);
  }
  return out;
}

void TIMDomainRouterDevice::OnVerRangFetch(TSvrNetIoHandler*, TIMPacket* packet) {
  const TJson* heads = packet->HeadsObject();
  const TJson empty = NewJsonObject();
  const TJson& h = heads ? *heads : empty;
  const std::string ver = JsonText(h, "ver");
  // A missing count becomes 0, which PickRange turns into kDefaultRcdCnt.
  const int32_t rcdCnt = JsonInt(h, "RcdCnt", 0);
  TStringArray names;
  names.reserve(100000);
  const TIMRouterMap& map = FRouter.RouterMap();
  for (auto* item = map.Read_GetFirstItem(); item; item = map.Read_GetNextItem(item))
    if (item->NType == 1 && item->Version == ver) names.push_back(item->Name);
  int32_t start = 0;
  // With fewer than two names the upper bound below would be negative, which the distribution does
  // not allow.
  if (names.size() > 1) {
    // Each draw changes the generator's state, so concurrent requests must take turns.
    std::lock_guard g(FRandomLock);
    start = std::uniform_int_distribution<int32_t>(0, static_cast<int32_t>(names.size()) - 2)(FRandom);
  }
  TJson users = NewJsonArray();
  for (const auto& name : PickRange(names, start, rcdCnt)) users.push_back(name);
  auto answer = TRef<TIMPacket>::Adopt(new TIMPacket(true));
  answer->SetCmd("VerRangFetchRsp");
  if (heads) CopyRequestSession(*heads, answer->Heads());
  answer->Heads()["Users"] = users;
  SendPacket(packet->From(), answer.get());
}
