#pragma once
// TRequestQueue: a page's requests, sent one at a time and in order on the page's own task,
// so that no answer is dropped by a later request. Each request gets exactly one OnHttpOver
// (the answer, or nil: no answer, or a token refusal, which also tells the session guard).
// Owned by its page: a closed page is never called back. Main thread.
#include <QObject>
#include <deque>
#include <functional>
#include <string>

#include "console/net/IMPacket.h"
#include "sys/RefCounted.h"

namespace corlane {

class TIMHttpTask;

class TRequestQueue : public QObject {
  Q_OBJECT

 public:
  explicit TRequestQueue(QObject* AOwner = nullptr);

  /// Queues Packet (the queue takes its own reference) for ServerHost:ServerPort.
  void Request(TIMPacket* Packet);
  /// Drops what is queued and the answer due (no OnHttpOver for them).
  void Clear();
  /// Requests queued or under way.
  size_t Pending() const { return FQueue.size() + (FBusy ? 1 : 0); }

 signals:
  void OnHttpOver(TIMPacket* Packet, TIMPacket* Request);

 private:
  void SendNext();
  void Over(TIMPacket* Packet);

  TIMHttpTask* FTask;
  std::deque<TRef<TIMPacket>> FQueue;
  TRef<TIMPacket> FCurrent;  // the request under way
  bool FBusy = false;
};

/// Tests and the bench: sees every request as it leaves (its "Token" set); empty: none.
void SetRequestObserver(std::function<void(TIMPacket* Request)> Observer);
/// The bench: sees each request when its answer (or nil) arrives, before the page does.
void SetAnswerObserver(std::function<void(TIMPacket* Request, TIMPacket* Answer)> Observer);

/// The content of an answer as text (empty when it has none).
std::string PacketBody(TIMPacket* Packet);
/// A new request packet: Cmd, Heads and "CurrProcessState" State (the caller releases it).
TIMPacket* NewRequest(const std::string& Cmd, TJson Heads, int32_t State);

}  // namespace corlane
