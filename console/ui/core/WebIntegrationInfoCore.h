#pragma once
// The portal entry editor's core: the typed entry's checks (a message portal's id must be a
// number above 1024, lower ids are the system's own; on an add no name of the same type and
// no message id twice), the "SetIntegrageteInfo" add or edit with a chosen icon zlib-compressed
// as its content, and its answer. Main thread.
#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/ui/core/RequestQueue.h"
#include "console/ui/core/WebIntegrationCore.h"

namespace corlane {

/// The entry a refusal points at.
enum TWebField : int32_t { wfNone, wfName, wfUrl, wfMessageId };

/// What the editor holds (texts as typed).
struct TWebForm {
  bool Portal = false;  // a message portal, else a web link
  std::string Name, Url, MessageId, SortNumber;
  int32_t Display = 0;
};

struct TWebCheck {
  std::string Text;
  TWebField Field = wfNone;
  bool Select = false;  // the entry's text is selected
  bool Ok() const { return Text.empty(); }
};

/// The ids up to this one are the system's own.
constexpr int32_t kLowestMessageId = 1024;

/// A typed number, Def when the text is none.
int32_t WebNumberOr(const std::string& Text, int32_t Def);
/// The check of Form; on an add also against the entries listed.
TWebCheck CheckWebForm(const TWebForm& Form, bool Add, const std::vector<TWebEntry>& Listed);
/// An edit's icon name: a new one when an icon was chosen, else the entry's own; an add's: none.
std::string WebNewPicName(bool Add, bool PicChosen, const std::string& PicName, const std::string& NewGuid);
/// The content of a chosen icon file Path (compressed); nullopt when it cannot be read.
std::optional<std::string> WebPictureContent(const std::string& Path);

/// The add (Add) or edit of entry Guid, whose icon was OldPicName, with icon NewPic.
TRequest WebSaveRequest(bool Add, const TWebForm& Form, const std::string& Guid, const std::string& NewPic,
                        const std::string& OldPicName, std::string Picture);

/// A save answer: empty Refusal and the entry's guid when taken.
struct TWebSaved {
  std::string Refusal, Guid;
};
TWebSaved ParseWebSaved(const TJson& AnswerHeads);

/// The editor's saves on a queue of its own. Owned by its dialog.
class TWebIntegrationInfoCore : public QObject {
  Q_OBJECT

 public:
  /// Saved: the entry's guid and the icon name sent (empty on an add). Refused: the text to show.
  TWebIntegrationInfoCore(QObject* Owner, std::function<void(const std::string& Guid, const std::string& NewPic)> Saved,
                          std::function<void(const std::string& Text)> Refused);
  ~TWebIntegrationInfoCore() override;

  void Save(const TRequest& Request) { FTask->Send(Request); }
  /// The answer handlers (tests dispatch to them).
  TStateDispatcher& Routes() { return FTask->Routes(); }

 private:
  TRequestQueue* FTask;
};

}  // namespace corlane
