#pragma once
// TSysMsgBroadCastCore: a system message to every company ("SysMsgBroadCast", one company at a
// time, from the last of the list to the first, each after the answer of the one before). The
// closing text names each company whose answer was not "成功!" (no answer: "无应答"). Owned by
// its page. Main thread.
#include <QObject>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "console/ui/core/RequestQueue.h"

namespace corlane {

class TOrgModel;

/// Companies (id, name) as a round sends to them: the last goes first.
using TBroadcastCompanies = std::vector<std::pair<int32_t, std::string>>;

/// The pop-up's time-out of a typed number of seconds (5 s when it is no number).
int32_t BroadcastTimeOut(const std::string& Seconds);
/// Why a preview is refused (Sample: a sample text is shown, else the content): empty if not.
std::string PreviewRefusal(const std::string& Title, const std::string& Content, bool Sample);
TRequest BroadcastRequest(int32_t CompanyId, const std::string& Title, const std::string& Content, int32_t TimeOut);
/// An answer's state: its content's "state"; "无应答" without content.
std::string BroadcastState(TIMPacket* Packet);
/// The closing text: the last state when every company took it, else the companies refused
/// with their states (HTML-escaped lines).
std::string BroadcastSummary(const std::vector<std::pair<std::string, std::string>>& Failed, const std::string& LastState);
/// The companies of Model, in the model's order.
TBroadcastCompanies BroadcastCompanies(const TOrgModel& Model);

class TSysMsgBroadCastCore : public QObject {
  Q_OBJECT

 public:
  /// Finished: the closing text of a round.
  TSysMsgBroadCastCore(QObject* Owner, TOrgModel& Model, std::function<void(const std::string& Text)> Finished);
  ~TSysMsgBroadCastCore() override;

  /// Starts a round to every company of the model; false when one is under way or there
  /// is nobody to send to.
  bool Start(const std::string& Title, const std::string& Content, int32_t TimeOut);
  bool Sending() const { return FSending; }
  /// The companies still to send to.
  const TBroadcastCompanies& Left() const { return FLeft; }
  /// The answer handlers (tests dispatch to them).
  TStateDispatcher& Routes() { return FTask->Routes(); }

 private:
  void SendNext();
  void OnAnswer(TIMPacket* Packet);

  TOrgModel& FModel;
  TRequestQueue* FTask;
  std::function<void(const std::string& Text)> FFinished;
  TBroadcastCompanies FLeft;
  bool FSending = false;
  std::string FTitle, FContent;
  int32_t FTimeOut = 5000;
  std::string FCurrent;                                      // the name of the company sent to
  std::string FLastState;                                    // the last answer's state
  std::vector<std::pair<std::string, std::string>> FFailed;  // (company, state)
};

}  // namespace corlane
