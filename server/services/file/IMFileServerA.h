#pragma once
// TIMFileServerA: the picture file service. Stores single files under their own names
// ("SimpleFileUpload", content streamed straight into a new file; a stored file is never
// overwritten) and hands them out ("FileLoad").
#include <cstdint>
#include <string>

#include "config/ConfigKey.h"
#include "file/FileServiceBase.h"
#include "packet/CommandTable.h"

struct TServiceContext;

namespace PictureServerKeys {
inline constexpr TIntKey MaxFileSize{"PictureServer", "MaxFileSize", 64 * 1024 * 1024, 0, 2147483647};
}  // namespace PictureServerKeys

class TIMFileServerA : public TFileServiceBase {
 public:
  /// Keeps pictures under Folder + "data/OffLineFile/".
  TIMFileServerA(const std::string& RouterHost, int32_t RouterPort, TSvrCompletionPortEngine* AEventEngine,
                 const std::string& Folder);
  /// The picture file service of the process: [PictureServer] ip, port and MaxFileSize.
  explicit TIMFileServerA(const TServiceContext& Context);
  ~TIMFileServerA() override;

  const std::string& PictureRoot() const { return FRoot; }

  using TPacketCommands = TCommands<TIMFileServerA, std::string, TIMServerPacketIO*, TIMPacket*>;
  /// The commands of a validated connection; others are ignored.
  static const TPacketCommands& Commands();

 protected:
  void OnValidatedHeads(TIMServerPacketIO* IO, TIMPacket* Packet) override;
  void OnPacket(TIMServerPacketIO* IO, TIMPacket* Packet) override;
  void OnConnectionFree(TSvrNetIoHandler* IO) override;
  std::optional<std::string> LoadPath(const std::string& FileName) override;

 private:
  /// Creates the new picture file the content streams into; false (answered 402) when it cannot.
  bool BeginPicture(TIMServerPacketIO* IO, TIMPacket* Packet);
  void OnSimpleFileUpload(TIMServerPacketIO* IO, TIMPacket* Packet);
  static void Answer(TIMServerPacketIO* IO, int32_t Code, bool Close);
};
