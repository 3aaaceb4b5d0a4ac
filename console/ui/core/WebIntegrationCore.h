#pragma once
// The portal entries' core ("系统集成" web links and "消息门户" entries named by a message id):
// the list ("GetIntegragePic"), each missing icon fetched in turn ("GetIntegragePicFile") into
// the picture folder, and deleting an entry ("SetIntegrageteInfo" tag 3). The built-in
// system-message entry (message id 1) stays as it is. Main thread.
#include <QObject>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console/ui/core/RequestQueue.h"

namespace corlane {

/// The list page's request states ("CurrProcessState").
enum TWebIntegrationState : int32_t { wiDelete = 0, wiList = 1, wiPicture = 2 };

/// One portal entry.
struct TWebEntry {
  std::string caption, content;
  int32_t tag = 0;  // 0 system integration, 1 message portal
  int32_t sortnumber = 0, display = 0;
  std::string guid, picname;
};

/// The type text of a tag ("系统集成", "消息门户"; other tags: the number).
std::string WebTypeText(int32_t Tag);
/// The tag of a type text (-1: neither).
int32_t WebTypeTag(const std::string& Text);
/// Whether an entry's content names the built-in system-message entry (message id 1).
bool IsSystemWebEntry(const std::string& Content);
/// Why an entry may not be edited or deleted (empty when it may).
std::string WebEditRefusal(const std::string& Content);
std::string WebDeleteRefusal(const std::string& Content);

TRequest WebListRequest();
/// The icon Name, to be stored at Path for the entry Guid.
TRequest WebPictureRequest(const std::string& Name, const std::string& Path, const std::string& Guid);
TRequest WebDeleteRequest(const std::string& Guid, const std::string& PicName);
/// The entries of a list answer (none when it is not an array).
std::vector<TWebEntry> ParseWebEntries(const std::string& Body);
/// Whether a delete answer's "result" tells success.
bool WebDeleteTaken(const TJson& AnswerHeads);

class TWebIntegrationCore : public QObject {
  Q_OBJECT

 public:
  struct TEvents {
    /// An entry of the list, with its icon file when it is at hand (else empty).
    std::function<void(const TWebEntry& Entry, const std::string& PicFile)> Listed;
    /// The icon of entry Guid is now stored at PicFile.
    std::function<void(const std::string& Guid, const std::string& PicFile)> Pictured;
    /// Entry Guid is deleted (its icon too).
    std::function<void(const std::string& Guid)> Deleted;
    /// A refusal to show.
    std::function<void(const std::string& Text)> Refused;
  };
  TWebIntegrationCore(QObject* Owner, TEvents Events);
  ~TWebIntegrationCore() override;

  void Load();
  void Delete(const TWebEntry& Entry);
  /// The answer handlers (tests dispatch to them).
  TStateDispatcher& Routes() { return FTask->Routes(); }

 private:
  void OnList(TIMPacket* Packet);
  void OnPicture(TIMPacket* Packet, TIMPacket* Request);
  void OnDelete(TIMPacket* Packet, TIMPacket* Request);

  TRequestQueue* FTask;
  TEvents FEvents;
};

}  // namespace corlane
