#pragma once
// TMsn: one "DisposePubFun" request (a sub-command object in the head "request") on a task
// of its own. The answer's "result", parsed as JSON, goes to the callback; then the object
// deletes itself, also when no answer came (no callback then). Owned by the page that made
// it, so a closed page is never called back. Main thread.
#include <QObject>
#include <functional>
#include <string>

#include "base/SuperObjectEx.h"

namespace corlane {

class TIMPacket;
class TRequestQueue;

class TMsn : public QObject {
  Q_OBJECT

 public:
  using TMsnCallback = std::function<void(const TJson& Answer)>;

  explicit TMsn(QObject* AOwner);

  /// Sends O; EventCallBack (may be empty) receives the answer object.
  void DisposeJson(const TJson& O, TMsnCallback EventCallBack);
  /// {"cmd": "MsnPost", ...}: MsnPs goes enciphered under KeyText and IVHex, as MIME Base64
  /// of the hex.
  void MsnPost(const std::string& UserId, const std::string& MsnCode, const std::string& MsnPs, const std::string& KeyText,
               const std::string& IVHex, TMsnCallback EventCallBack);
  /// {"cmd": "GetMsnNumber", "userid": UserId}.
  void MsnGet(const std::string& UserId, TMsnCallback EventCallBack);

 private:
  void Over(TIMPacket* Packet);

  TMsnCallback FEventCallBack;
  TRequestQueue* HttpTask;
};

/// The clear password of a stored "msnps" (MIME Base64 of the cipher's hex under KeyText and
/// IVHex); empty when it does not decode.
std::string MsnPassword(const std::string& MsnPs, const std::string& KeyText, const std::string& IVHex);

}  // namespace corlane
