// Handlers that store message records and monitored chat records.
#include <stdexcept>

#include "TessaloyLibrary.h"
#include "dbhandle/RequestHandlers.h"
#include "msn/Msn.h"

namespace tessaloy {

void TRequestHandlers::OnSetMsnMessage(TDbHandleRequest& r) {
  // Checked before the store is touched; the throw means the client gets no reply.
  if (r.Content().Size() == 0) throw std::runtime_error("SetMsnMessage: no body");
  const std::string result = TMsn(Library().QryPool(), Library().GlobalIDs()).PushMsnRecord(r.Content());
  ReplyEcho(r, {{"SetMsnMessage", result}});
}

void TRequestHandlers::OnMsgRecordMonitor(TDbHandleRequest& r) {
  // The record is taken from the heads, not the body. The result still goes out under
  // "SetMsnMessage", as in the handler above, and the request's body is echoed.
  const std::string result = TMsn(Library().QryPool(), Library().GlobalIDs()).StoreMessageRecord(r.Heads());
  ReplyEcho(r, {{"SetMsnMessage", result}});
}

}  // namespace tessaloy
