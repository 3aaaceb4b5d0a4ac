#pragma once
// TIMFileServer: the offline-file bags. A client opens an upload under a bag id
// ("FileUpLoadBegin"), sends the bag's folders and files ("FileUpLoad", file content streamed
// straight into its file) and closes it ("FileUpLoadEnd"); receivers list ("DirList"), size
// ("FSGet") and download ("FileLoad") them. A bag whose upload connection goes before
// "FileUpLoadEnd", or whose writes failed, is deleted.
#include <cstdint>
#include <string>

#include "config/ConfigKey.h"
#include "file/FileServiceBase.h"
#include "packet/CommandTable.h"

struct TServiceContext;

namespace FileServerKeys {
/// The longest "FileUpLoad" content: the longest a packet can announce.
inline constexpr TIntKey MaxFileSize{"FileServer", "MaxFileSize", 2147483647, 0, 2147483647};
}  // namespace FileServerKeys

class TIMFileServer : public TFileServiceBase {
 public:
  /// Keeps bags under Folder + "data/OfflineFileBag/".
  TIMFileServer(const std::string& RouterHost, int32_t RouterPort, TSvrCompletionPortEngine* AEventEngine,
                const std::string& Folder);
  /// The file service of the process: [FileServer] ip, port and MaxFileSize, the router of [router].
  explicit TIMFileServer(const TServiceContext& Context);
  ~TIMFileServer() override;

  const std::string& BagRoot() const { return FRoot; }

  using TPacketCommands = TCommands<TIMFileServer, std::string, TIMServerPacketIO*, TIMPacket*>;
  /// The commands of a validated connection.
  static const TPacketCommands& Commands();

 protected:
  void OnValidatedHeads(TIMServerPacketIO* IO, TIMPacket* Packet) override;
  void OnPacket(TIMServerPacketIO* IO, TIMPacket* Packet) override;
  void OnConnectionFree(TSvrNetIoHandler* IO) override;
  std::optional<std::string> LoadPath(const std::string& FileName) override;

 private:
  void OnFileUpLoadBegin(TIMServerPacketIO* IO, TIMPacket* Packet);
  void OnFileUpLoad(TIMServerPacketIO* IO, TIMPacket* Packet);
  void OnFileUpLoadEnd(TIMServerPacketIO* IO, TIMPacket* Packet);
  void OnDirList(TIMServerPacketIO* IO, TIMPacket* Packet);
  void OnFSGet(TIMServerPacketIO* IO, TIMPacket* Packet);
  void OnHEAT(TIMServerPacketIO* IO, TIMPacket* Packet) {}
  void OnUnknownCommand(TIMServerPacketIO* IO, TIMPacket* Packet);
  /// Opens the file a "FileUpLoad" streams into; false (answered) when it cannot.
  bool BeginFileContent(TIMServerPacketIO* IO, TIMPacket* Packet);
  void UploadError(TIMServerPacketIO* IO, bool Close);
};
