// Handlers of the portal items and their pictures.
#include "dbhandle/RequestHandlers.h"

// The portal unit is not part of this build yet; until then no reply is sent.
void TRequestHandlers::OnWebAndMessagePortalConfig(TDbHandleRequest&) {}
void TRequestHandlers::OnWebAndMessagePortalPicture(TDbHandleRequest&) {}
