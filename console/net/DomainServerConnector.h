#pragma once
// Reaching a service of another domain: the cross-domain service is asked over the session
// ("P2P" "DomainCrossConnect") for a relay ticket, then a relay line is opened with it; the
// result (a relayed socket, or -1) goes to the caller's box as message 9817. Main thread.
#include <memory>
#include <string>

#include "base/SuperObjectEx.h"

namespace corlane {

class TNetMessage;
class TNetMessageBox;

/// "P2P" with Command as its content, sent to Recevier over the session (moved to the main
/// thread when called elsewhere). Any thread.
void SendP2PCommand(const std::string& Recevier, const TJson& Command);

class TDomainServerConnector {
 public:
  /// ASession: the box that gets the result. Main thread.
  TDomainServerConnector(const std::string& ASession, const std::string& AServiceName, int ADomain);
  ~TDomainServerConnector();
  /// Asks the cross-domain service; the connector frees itself once it answered. Main thread.
  void Run();

 private:
  void AnswerStep(const TJson& Value);
  void FailureStep(TNetMessage* MessageData);
  void ConnectStep(int WMNetMessage, TNetMessage* MessageData);
  void Finish(int s, const std::string& Host, int Port, int Tag);

  std::unique_ptr<TNetMessageBox> MessageBox;
  std::unique_ptr<TNetMessageBox> ConnectBox;
  int FDomain;
  std::string FSession;
  std::string FServiceName;
  bool FFinished = false;
};

}  // namespace corlane
