#pragma once
// TPushDataSender: "PushDataToMap", which the server never answers, on a connection of its
// own; a user tag queued after the packet tells when it was written, and Done tells the main
// thread whether each one was. Main thread.
#include <QObject>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace corlane {

class TNetMessage;
class TNetMessageBox;

class TPushDataSender : public QObject {
  Q_OBJECT

 public:
  explicit TPushDataSender(QObject* AOwner = nullptr);
  ~TPushDataSender() override;

  /// Connects to ServerHost:ServerPort and writes the packet (with the token).
  void Send();
  /// Runs the main thread's events until every packet sent was written, at most Ms; whether
  /// they were.
  bool WaitWritten(int Ms);
  /// Packets written so far.
  int Written() const { return FShared->Written.load(); }

 signals:
  /// One packet was written to the server (true), or could not be: no server to connect to.
  void Done(bool Written);

 private:
  /// What the connection's thread shares with the sender: the count, and the sender while it
  /// lives (under the lock).
  struct TShared {
    std::atomic<int> Written{0};
    std::mutex Lock;
    TPushDataSender* Owner = nullptr;
  };
  void Connected(TNetMessageBox* Box, int WMNetMessage, TNetMessage* MessageData);
  void Failed();

  int FSent = 0;
  std::shared_ptr<TShared> FShared = std::make_shared<TShared>();
  std::vector<std::unique_ptr<TNetMessageBox>> FBoxes;
};

}  // namespace corlane
