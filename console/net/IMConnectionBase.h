#pragma once
// TIMConnectionBase: the console's packet connection. Reads text packets with a lenient
// reader (a bad length is 0, bad heads are none) under a content bound, inflates "ZIP"
// answers off the main thread, and raises its packet, heads and close events on the main
// thread. Lines and content are parsed where they complete, under the connection's section.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/net/IMMessageBox.h"
#include "console/net/IMPacket.h"
#include "console/net/NetIOHandler.h"
#include "sys/RefCounted.h"

namespace corlane {

class TIMConnectionBase;

/// (connection, packet): the connection releases the packet after the handler returns.
using TOnIMConnectionPacket = std::function<void(TIMConnectionBase* Sender, TIMPacket* Packet)>;

enum class TPacketReadState { prsCommand, prsHead, prsContent };

class TIMConnectionBase : public TNetIOHandler {
 public:
  static constexpr int32_t kMaxCommandLine = 512;     // with its CR LF
  static constexpr int32_t kMaxHeadsLine = 0x200000;  // with its CR LF

  /// Packet and close events on the main thread, AutoReadNextPacket on. Any thread.
  TIMConnectionBase(TNetWorkEngine& ANetWorkEngine, int ASocket, TNetSocketType ASocketType);

  /// Starts reading the next packet. Any thread.
  void ReadPacket();
  /// Queues the packet: the lines, then its content (shared memory by reference, another
  /// stream taken over, a file range from the file). Any thread.
  void WritePacket(TIMPacket* Packet);
  /// Registers a stream for the content of the next packet whose "Request-Session"
  /// "PktCntStrmId" is Guid; the connection owns it until then. Any thread.
  void AddMapedPacketContent(const std::string& Guid, TSharedMemory* AContentStream);
  void AddMapedPacketContent(const std::string& Guid, std::unique_ptr<TStream> AContentStream);
  void FreeMapedPacketContentStreams();
  /// Releases the packet being read. Any thread.
  void FreeReadingPacket();
  /// A packet read is armed or under way (or being inflated). Any thread.
  bool Reading() const { return FReading.load(); }

  // Set on the main thread; the events run there.
  bool AutoReadNextPacket = true;
  int64_t MaxContentLength;  // declared and inflated content bound
  TOnIMConnectionPacket OnPacket;
  TOnIMConnectionPacket OnPacketHead;

 protected:
  ~TIMConnectionBase() override;
  void DoClosed() override;

 private:
  struct TPacketContentStreamItem {
    std::string Guid;
    TSharedMemory* Shared = nullptr;
    std::unique_ptr<TStream> Stream;
  };
  class TSection;
  template <class F>
  void OnMainThread(F&& Step);
  // Reader steps, under the section.
  void PacketLine(const std::string& Line);
  void HeadsDone();
  void ReadContent();
  void PacketBuffer(int32_t Count);
  void PacketComplete();
  // Main thread.
  void Deliver(TRef<TIMPacket> Packet);
  void Inflated(TIMMessageBox* Box, int WMNetMessage, TNetMessage* MessageData);

  TPacketReadState FPacketReadState = TPacketReadState::prsCommand;
  TIMPacket* FIMPacket = nullptr;  // the packet being read (one reference)
  std::atomic<bool> FReading{false};
  std::unique_ptr<TIMTasks> FTasks = std::make_unique<TIMTasks>();  // main thread
  std::vector<TPacketContentStreamItem> FContentStreamItems;
  TStream* FContentTarget = nullptr;  // the stream content goes to, when not shared memory
  int64_t FContentLeft = 0;
  std::unique_ptr<uint8_t[]> FScratch;  // reads for a stream target
};

}  // namespace corlane
