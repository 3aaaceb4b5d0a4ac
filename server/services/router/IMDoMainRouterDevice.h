#pragma once
// TIMDomainRouterDevice: the router's own device "SystemRouterDevice"; answers "VerRangFetch".
#include <mutex>
#include <random>
#include <string>

#include "packet/CommandTable.h"
#include "service_base/IMAppServerBase.h"

class TIMDomainRouter;

class TIMDomainRouterDevice : public TIMAppServerBase {
 public:
  static constexpr int32_t kDefaultRcdCnt = 32;

  /// Joins ARouter at Host and the router's BindPort, on the router's engine, and starts.
  TIMDomainRouterDevice(TIMDomainRouter& ARouter, const std::string& Context, const std::string& Host = "127.0.0.1");
  ~TIMDomainRouterDevice() override;

  const std::string& Context() const { return FContext; }
  /// The names an answer to "VerRangFetch" gives for Names collected, starting at Start.
  static TStringArray PickRange(const TStringArray& Names, int32_t Start, int32_t RcdCnt);

  /// The commands that come through the router; others are ignored.
  using TPacketCommands = TCommands<TIMDomainRouterDevice, std::string, TSvrNetIoHandler*, TIMPacket*>;
  static const TPacketCommands& Commands();

 protected:
  void DoRouterPacket(TIMPacket* packet) override;
  void DoTicketValidateResult(const TJson& Session, int32_t Result, int32_t UserId, const std::string& From) override;

 private:
  void OnVerRangFetch(TSvrNetIoHandler* sender, TIMPacket* packet);

  TIMDomainRouter& FRouter;
  std::string FContext;
  std::mutex FRandomLock;
  std::mt19937 FRandom;
};
