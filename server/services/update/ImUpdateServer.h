#pragma once
// TIMUpdateServer: hands out the client program's update files from data/clientupdate. A
// client first answers a challenge that proves it is the system's own client, then holds one
// of at most 50 download slots; clients beyond that wait in line and are admitted one by one
// as slots free up (one a second by the timer, and one as each slot's connection closes). A
// slot without a "FileLoad" in progress for kSlotIdleTime while others wait goes to the next
// in line; its connection stays and waits in line again ("BusyWait").
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "net/IoSession.h"
#include "packet/CommandTable.h"
#include "service_base/IMAppServerBaseEx.h"
#include "sys/IntervalTimer.h"
#include "sys/OwnerGate.h"
#include "update/UpdateDigestCache.h"

class TIMPacket;
class TIMServerPacketIO;
struct TServiceContext;

/// What the service keeps on a connection, under its user lock.
struct TUpdateSession : TIoSession {
  /// "FileLoad" answers queued and not yet sent.
  int32_t Loads = 0;
  /// Since when (NetNowMs) the connection has held its slot with no load in progress.
  int64_t IdleSince = 0;
};

class TIMUpdateServer : public TIMAppServerBaseEx {
 public:
  static constexpr int32_t MaxWorking = 50;
  /// The user tag of a connection that holds a slot.
  static constexpr int32_t kWorkingTag = 2;
  /// How long a slot may stay without a "FileLoad" in progress while others wait (ms).
  static constexpr int64_t kSlotIdleTime = 10000;

  /// Serves Folder + "data/clientupdate/"; KeyText is the challenge's key text. Joins the
  /// router (port 0: not at all) as an anonymous device.
  TIMUpdateServer(const std::string& RouterHost, int32_t RouterPort, TSvrCompletionPortEngine* AEventEngine,
                  const std::string& Folder, std::string KeyText);
  /// The update service of the process: [UpdateServer] ip and port, keys.ini UpdateKeyText.
  explicit TIMUpdateServer(const TServiceContext& Context);
  ~TIMUpdateServer() override;

  /// Listens on SetListen's address, starts the admission timer. Once.
  bool Start();
  void SetListen(const std::string& IP, int32_t Port) {
    FBindIP = IP;
    FBindPort = Port;
  }

  /// The file of an update "FileName" inside data/clientupdate, or nullopt.
  std::optional<std::string> UpdateFolder(const std::string& FileName) const;
  /// The code a client answers the challenge Code with.
  static std::string ChallengeAnswer(const std::string& Code, const std::string& KeyText);
  int32_t WorkingCount();
  size_t WaitingCount();
  /// Tests shorten it. Any thread.
  void SetSlotIdleTime(int64_t Ms) { FSlotIdleTime.store(Ms); }

  using TPacketCommands = TCommands<TIMUpdateServer, std::string, TIMServerPacketIO*, TIMPacket*>;
  /// The commands of a connection that answered the challenge; others are ignored.
  static const TPacketCommands& Commands();
  /// The commands of a connection before: anything else closes it.
  static const TPacketCommands& ChallengeCommands();

 protected:
  void OnSocketAccept(void* sender, int S, TNetSocketType stype, const std::string& Context) override;
  void DoTicketValidateResult(const TJson&, int32_t, int32_t, const std::string&) override {}
  void DoRouterPacket(TIMPacket* packet) override {}

 private:
  void OnIMPacket(TIMServerPacketIO* IO, TIMPacket* Packet);
  void OnChanllengeRevert(TIMServerPacketIO* IO, TIMPacket* Packet);
  void OnHEAT(TIMServerPacketIO* IO, TIMPacket* Packet);
  void OnFileLoad(TIMServerPacketIO* IO, TIMPacket* Packet);
  void OnNotChallenged(TIMServerPacketIO* IO, TIMPacket* Packet);
  void RequestWork(TIMServerPacketIO* IO);
  /// Under the lock: IO holds a slot from now on and is told so.
  void GiveSlot(TSvrNetIoHandler* IO);
  void NextWaiting();
  /// Timer: slots idle for FSlotIdleTime go to as many waiting clients.
  void ReclaimIdleSlots();
  /// The answer of a "FileLoad" has gone out.
  void OnLoadSent(TSvrNetIoHandler* IO);
  void ReleaseWork(TSvrNetIoHandler* IO);
  void RemoveWaiting(TSvrNetIoHandler* IO);

  std::string FFolder;
  std::string FKeyText;
  std::string FBindIP = ".";
  int32_t FBindPort = 9202;
  /// Under the base class's lock.
  std::deque<TRef<TSvrNetIoHandler>> FWaitingList;
  int32_t FWorkingCount = 0;
  std::atomic<int64_t> FSlotIdleTime{kSlotIdleTime};
  TUpdateDigestCache FDigests;
  std::shared_ptr<TOwnerGate<TIMUpdateServer>> FGate;
  TIntervalTimer FTimer;
};
