#pragma once
// TIMConnectionBase: the console's packet connection. Reads text packets with a lenient
// reader (a bad length is 0, bad heads are none) under a content bound, inflates "ZIP"
// answers off the main thread, and raises every event on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/net/IMMessageBox.h"
#include "console/net/IMPacket.h"
#include "console/net/NetIOHandler.h"

class TIMConnectionBase;

/// (connection, packet): the connection releases the packet after the handler returns.
using TOnIMConnectionPacket = std::function<void(TIMConnectionBase* Sender, TIMPacket* Packet)>;

enum class TPacketReadState { prsCommand, prsHead, prsContent };

class TIMConnectionBase : public TNetIOHandler {
 public:
  static constexpr int32_t kMaxCommandLine = 512;     // with its CR LF
  static constexpr int32_t kMaxHeadsLine = 0x200000;  // with its CR LF

  /// Events on the main thread, AutoReadNextPacket on. Any thread.
  TIMConnectionBase(TNetWorkEngine& ANetWorkEngine, int ASocket, TNetSocketType ASocketType);

  /// Starts reading the next packet. Main thread.
  void ReadPacket();
  /// Queues the packet: the lines, then its content (shared memory by reference, another
  /// stream taken over, a file range from the file). Any thread.
  void WritePacket(TIMPacket* Packet);
  /// Registers a stream for the content of the next packet whose "Request-Session"
  /// "PktCntStrmId" is Guid; the connection owns it until then. Any thread.
  void AddMapedPacketContent(const std::string& Guid, TSharedMemory* AContentStream);
  void AddMapedPacketContent(const std::string& Guid, std::unique_ptr<TStream> AContentStream);
  void FreeMapedPacketContentStreams();
  /// Releases the packet being read. Main thread.
  void FreeReadingPacket();
  /// A packet read is armed or under way (or being inflated). Main thread.
  bool Reading() const { return FReading; }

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
  void PacketLine(const std::string& Line);
  void PacketBuffer(int32_t Count);
  void ReadContent();
  void PacketComplete();
  void Inflated(TIMMessageBox* Box, int WMNetMessage, TNetMessage* MessageData);

  TPacketReadState FPacketReadState = TPacketReadState::prsCommand;
  TIMPacket* FIMPacket = nullptr;  // the packet being read (one reference)
  bool FReading = false;
  std::unique_ptr<TIMTasks> FTasks = std::make_unique<TIMTasks>();
  std::vector<TPacketContentStreamItem> FContentStreamItems;
  TStream* FContentTarget = nullptr;  // the stream content goes to, when not shared memory
  int64_t FContentLeft = 0;
  std::unique_ptr<uint8_t[]> FScratch;  // reads for a stream target
};
