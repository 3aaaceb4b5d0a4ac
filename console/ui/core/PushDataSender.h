#pragma once
// TPushDataSender: "PushDataToMap", which the server never answers, on a connection of its
// own; a user tag queued after the packet tells when it was written. Main thread.
#include <QObject>
#include <atomic>
#include <memory>
#include <vector>

namespace corlane {

class TNetMessage;
class TNetMessageBox;

class TPushDataSender : public QObject {
 public:
  explicit TPushDataSender(QObject* AOwner = nullptr);
  ~TPushDataSender() override;

  /// Connects to ServerHost:ServerPort and writes the packet (with the token).
  void Send();
  /// Runs the main thread's events until every packet sent was written, at most Ms; whether
  /// they were.
  bool WaitWritten(int Ms);
  /// Packets written so far.
  int Written() const { return FWritten->load(); }

 private:
  void Connected(TNetMessageBox* Box, int WMNetMessage, TNetMessage* MessageData);

  int FSent = 0;
  std::shared_ptr<std::atomic<int>> FWritten = std::make_shared<std::atomic<int>>(0);
  std::vector<std::unique_ptr<TNetMessageBox>> FBoxes;
};

}  // namespace corlane
