#pragma once
// TRequestQueue: a page's requests, sent one at a time and in order on the page's own task,
// so that no answer is dropped by a later request. The queue builds and owns each packet.
// Each request gets exactly one answer, routed by its "CurrProcessState" to the handler of
// that state (Routes()); nil (no answer, or a token refusal, which also tells the session
// guard) goes to the state's no-answer handler. Owned by its page or the page's core partner:
// a closed page is never called back. Main thread.
#include <QObject>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "console/net/IMPacket.h"
#include "console/ui/core/StateDispatcher.h"
#include "sys/RefCounted.h"

namespace corlane {

class TIMHttpTask;

/// A request as a page's core partner builds it (what Send takes).
struct TRequest {
  std::string Cmd;
  TJson Heads;
  int32_t State = 0;
  TJson Session;  // members of "Request-Session" besides "CurrProcessState"
  std::string Content;
};

class TRequestQueue : public QObject {
  Q_OBJECT

 public:
  explicit TRequestQueue(QObject* AOwner = nullptr);

  /// Queues Cmd for ServerHost:ServerPort: Heads, "CurrProcessState" State and the members of
  /// Session (an object) in "Request-Session", and Content when it is not empty.
  void Send(const std::string& Cmd, TJson Heads, int32_t State, const TJson& Session = TJson(), std::string_view Content = {});
  void Send(const TRequest& R) { Send(R.Cmd, R.Heads, R.State, R.Session, R.Content); }
  /// The answer handlers by state.
  TStateDispatcher& Routes() { return FRoutes; }
  /// Drops what is queued and the answer due (no answer for them).
  void Clear();
  /// Requests queued or under way.
  size_t Pending() const { return FQueue.size() + (FBusy ? 1 : 0); }

 signals:
  /// Every answer (or nil) with its request, before its route: for observers such as the bench.
  void OnHttpOver(TIMPacket* Packet, TIMPacket* Request);

 private:
  void Request(TRef<TIMPacket> Packet);
  void SendNext();
  void Over(TIMPacket* Packet);
  void Answer(TIMPacket* Packet, TIMPacket* Request);

  TIMHttpTask* FTask;
  std::deque<TRef<TIMPacket>> FQueue;
  TRef<TIMPacket> FCurrent;  // the request under way
  bool FBusy = false;
  TStateDispatcher FRoutes;
};

/// Tests and the bench: sees every request as it leaves (its "Token" set); empty: none.
void SetRequestObserver(std::function<void(TIMPacket* Request)> Observer);
/// The bench: sees each request when its answer (or nil) arrives, before the page does.
void SetAnswerObserver(std::function<void(TIMPacket* Request, TIMPacket* Answer)> Observer);

/// The content of an answer as text (empty when it has none).
std::string PacketBody(TIMPacket* Packet);

}  // namespace corlane
