/*
 * Sends one sub-command as JSON text in a request head and hands the parsed answer to a callback.
 * MsnPost and MsnGet just build the object for DisposeJson; the queue's signal then leads to Over,
 * which ends the object's life. An instance therefore serves one request, and there is a single
 * callback slot.
 */
#include "console/ui/core/Msn.h"

#include "base/StringCipher.h"
#include "base/TextUtils.h"
#include "console/ui/core/RequestQueue.h"

namespace corlane {

TMsn::TMsn(QObject* AOwner) : QObject(AOwner), HttpTask(new TRequestQueue(this)) {
  connect(HttpTask, &TRequestQueue::OnHttpOver, this, [this](TIMPacket* p, TIMPacket*) { Over(p); });
}

void TMsn::DisposeJson(const TJson& O, TMsnCallback EventCallBack) {
  FEventCallBack = std::move(EventCallBack);
  HttpTask->Send("DisposePubFun", {{"request", JsonToAscii(O)}}, 0);
}

void TMsn::MsnPost(const std::string& UserId, const std::string& MsnCode, const std::string& MsnPs, const std::string& KeyText,
                   const std::string& IVHex, TMsnCallback EventCallBack) {
  DisposeJson({{"cmd", "MsnPost"},
               {"userid", UserId},
               {"msncode", MsnCode},
               {"msnps", MimeBase64(EncryptStringIV(MsnPs, KeyText, IVHex))}},
              std::move(EventCallBack));
}

void TMsn::MsnGet(const std::string& UserId, TMsnCallback EventCallBack) {
  DisposeJson({{"cmd", "GetMsnNumber"}, {"userid", UserId}}, std::move(EventCallBack));
}

void TMsn::Over(TIMPacket* Packet) {
  // Without an answer nothing is called back; the object goes either way.
  if (Packet) {
    const TJson o = ParseJson(JsonText(Packet->Heads(), "result"));
    // An answer that is no JSON object still calls back, with an empty TJson, so the receiver must
    // check before reading members.
    if (FEventCallBack) FEventCallBack(o.is_object() ? o : TJson());
  }
  // Over runs inside a signal of HttpTask, a child of this object. Deleting at once would destroy
  // the sender while it is still emitting, so the deletion waits for the event loop.
  deleteLater();
}

// Undoes MsnPost's steps in reverse: Base64 to hex, then hex to clear text with the same key and
// IV. A std::exception from the deciphering becomes an empty result.
std::string MsnPassword(const std::string& MsnPs, const std::string& KeyText, const std::string& IVHex) {
  std::string hex;
  if (MsnPs.empty() || !Base64Decode(MsnPs, hex)) return {};
  try {
    return DecryptStringIV(hex, KeyText, IVHex);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace corlane
