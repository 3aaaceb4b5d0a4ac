#pragma once
// TFileServiceBase: what the file and the picture file services share. They listen for
// clients, check the ticket of each connection with its first packet, join the router only
// as anonymous devices (to get their ticket checks answered) and hand out files with
// "FileLoad". Packets are handled on the engine's worker, one packet of a connection at a
// time (the next is read after dispatch).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "config/ConfigKey.h"
#include "net/IoSession.h"
#include "packet/IMServerPacketIO.h"
#include "service_base/IMAppServerBaseEx.h"
#include "sys/OwnerGate.h"

class TIMPacket;
struct TUploadFile;

/// What the services keep on a connection.
struct TFileSession : TIoSession {
  // The bag this connection opened with "FileUpLoadBegin" (it created the folder).
  std::string Path;
  TJson Files;
  std::string Guid, UserIdText, UserTrueName, Remark;
  int64_t FileSize = 0;
  bool Begun = false;
  bool Success = false;
  /// A streamed write of this connection failed.
  bool WriteFailed = false;
  /// The file the packet being read streams into.
  std::shared_ptr<TUploadFile> Upload;
};

/// A file a packet's content streams into. It is written under a part name beside its final
/// path (FilePaths::NewPartName) and takes the final name only when Commit succeeds, so
/// nobody reads half a file; one that is not committed is removed when the object goes. A
/// failed write stops writing and is remembered.
struct TUploadFile {
  /// The part file of Path, created; nil (errno set) when it cannot be.
  static std::shared_ptr<TUploadFile> Create(const std::string& Path);
  ~TUploadFile();
  TUploadFile(const TUploadFile&) = delete;
  TUploadFile& operator=(const TUploadFile&) = delete;
  void Write(const uint8_t* Data, size_t Len);
  /// Closes the file and gives it its final name, replacing a file there when Replace (else a
  /// file there refuses); false when a write, the close or the rename failed.
  bool Commit(bool Replace);
  int Fd = -1;
  std::string Path, PartPath;
  bool Failed = false;

 private:
  TUploadFile() = default;
  bool FCommitted = false;
};

/// What a file service reads from config.ini: its address and its longest upload.
struct TFileServiceKeys {
  const TTextKey& IP;
  const TIntKey& Port;
  const TIntKey& MaxFileSize;
};

class TFileServiceBase : public TIMAppServerBaseEx {
 public:
  /// Keeps its files under Root (created); Keys' defaults until ReadSettings. Joins the router
  /// at RouterHost:RouterPort (none for port 0) under a new GUID, no groups.
  TFileServiceBase(const std::string& RouterHost, int32_t RouterPort, TSvrCompletionPortEngine* AEventEngine,
                   const std::string& Context, std::string Root, const TFileServiceKeys& Keys);
  ~TFileServiceBase() override;

  void SetMaxFileSize(int64_t n) { FMaxFileSize = n; }

  /// Listens on SetListen's address and joins the router. Once.
  bool Start();
  void SetListen(const std::string& IP, int32_t Port) {
    FBindIP = IP;
    FBindPort = Port;
  }

 protected:
  /// Ends the callbacks and the listener; the most derived destructor calls it first, so no
  /// callback runs while a derived part is already gone. Safe to call twice.
  void ShutDown();
  void OnSocketAccept(void* sender, int S, TNetSocketType stype, const std::string& Context) override;
  void DoRouterPacket(TIMPacket* packet) override;
  void DoTicketValidateResult(const TJson& Session, int32_t Result, int32_t UserId, const std::string& From) override;

  /// The heads of a validated connection's packet: call IO->ReadPacketContent (or close). Worker.
  virtual void OnValidatedHeads(TIMServerPacketIO* IO, TIMPacket* Packet) { IO->ReadPacketContent(); }
  /// A whole packet of a validated connection. Worker.
  virtual void OnPacket(TIMServerPacketIO* IO, TIMPacket* Packet) = 0;
  /// The connection object goes. The thread of its last release.
  virtual void OnConnectionFree(TSvrNetIoHandler* IO) {}
  /// The file a "FileLoad" names, or nullopt.
  virtual std::optional<std::string> LoadPath(const std::string& FileName) = 0;

  /// "FileLoad": "FileLoadRsp" with "Request-Session" and "FileName", then the range. Worker.
  void OnFileLoad(TIMServerPacketIO* IO, TIMPacket* Packet);
  /// Writes Answer, then closes the connection once it is sent. Any thread.
  static void AnswerAndClose(TIMServerPacketIO* IO, TIMPacket* Answer);
  /// From the heads hook: the reading packet's content streams into File. Worker.
  static void StreamContentTo(TIMServerPacketIO* IO, std::shared_ptr<TUploadFile> File);
  /// The file the last packet's content streamed into, taken off the connection; nil when none.
  static std::shared_ptr<TUploadFile> TakeUpload(TSvrNetIoHandler* IO);

  /// The address and the longest upload from Config, by the service's keys.
  void ReadSettings(TPubConfiger& Config);

  std::string FContextName;
  const TFileServiceKeys& FKeys;
  const std::string FRoot;
  std::string FBindIP = ".";
  int32_t FBindPort;
  int64_t FMaxFileSize;

 private:
  void OnHeadsCheck(TIMServerPacketIO* IO, TIMPacket* Packet);
  std::shared_ptr<TOwnerGate<TFileServiceBase>> FGate;
};

/// The answer Cmd to Request with its "Request-Session" copied.
TRef<TIMPacket> NewAnswer(const std::string& Cmd, TIMPacket* Request);
