// Handlers of the portal items and their pictures.
#include "TessaloyLibrary.h"
#include "dbhandle/RequestHandlers.h"
#include "portal/Integrate.h"

namespace tessaloy {

void TRequestHandlers::OnWebAndMessagePortalConfig(TDbHandleRequest& r) {
  TIntegrate portal(Library().QryPool(), Library().Folder());
  // "eid" and "deptid" are fixed, so of the request only "requestvalue" affects the result. An
  // empty result is answered with 304.
  const std::string items =
      portal.DownWebAndMsgPortalConfig(JsonToAscii(TJson{{"eid", 0}, {"deptid", ""}}), JsonText(r.Heads(), "requestvalue"));
  Reply(r, {{"ResponseNo", items.empty() ? 304 : 200}}, items);
}

void TRequestHandlers::OnWebAndMessagePortalPicture(TDbHandleRequest& r) {
  TIntegrate portal(Library().QryPool(), Library().Folder());
  const std::string picture =
      portal.DownWebAndMsgPortalPicture(JsonToAscii(TJson{{"picname", JsonText(r.Heads(), "requestvalue")}}));
  // Copied so that the reply repeats the request's heads while the request stays unchanged.
  // "ResponseNo" is 200 even when the picture is empty.
  TJson heads = r.Heads();
  heads["ResponseNo"] = 200;
  Reply(r, heads, picture);
}

}  // namespace tessaloy
