#pragma once
// TMsgRecordCore: the message record search of one account ("GetMsnRecCount", then pages of
// "GetMsnRecrode"), on a queue of its own. Owned by its page. Main thread.
#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/ui/core/RequestQueue.h"

namespace corlane {

enum TMsgRecordState : int32_t { mrCount = 0, mrPage = 1 };

/// One message of a page, its time local ("hh:nn:ss" and "yyyy-mm-dd "; empty when unreadable).
struct TMsgRecordRow {
  std::string Sender, Receiver, Content, Time, Date;
};

TRequest MsgCountRequest(const std::string& Mail);
TRequest MsgPageRequest(const std::string& Mail, int32_t Page);
/// The pages of Records messages, PageSize to a page (one at least).
int32_t MsgPageCount(int32_t Records, int32_t PageSize);
/// The messages of a page's answer (none when it is not an array).
std::vector<TMsgRecordRow> ParseMsgRecords(const std::string& Body);

class TMsgRecordCore : public QObject {
  Q_OBJECT

 public:
  /// Counted: the number of messages. Paged: a page's messages (none: an answer without content).
  TMsgRecordCore(QObject* Owner, std::function<void(int32_t Records)> Counted,
                 std::function<void(const std::optional<std::vector<TMsgRecordRow>>& Rows)> Paged);
  ~TMsgRecordCore() override;

  /// Counts the messages of Mail, which later pages read.
  void Count(const std::string& Mail);
  void Page(int32_t Page);

 private:
  TRequestQueue* FTask;
  std::string FMail;  // the account searched for
};

}  // namespace corlane
