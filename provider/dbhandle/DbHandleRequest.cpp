/*
 * Holds one call's data for its handler and lets a single reply through to the host's callback.
 */
#include "dbhandle/DbHandleRequest.h"

#include <string>

#include "log/SysLog.h"

namespace tessaloy {

TDbHandleRequest::TDbHandleRequest(TJson heads, const void* data, int32_t size, const char* context, TDbHandleCallback callback)
    : FHeads(std::move(heads)),
      FContent(TRef<TSharedMemory>::Adopt(new TSharedMemory())),
      FContext(context),
      FCallback(callback) {
  if (data && size > 0) FContent->Write(data, static_cast<size_t>(size));
}

bool TDbHandleRequest::CallDbHandleCallback(const TJson& heads, const void* body, int32_t size) {
  if (FAnswered) {
    SysLog().LogByTime("dbhandle: second reply dropped");
    return false;
  }
  // Set before the callback runs, so a nested call made from inside it is already refused.
  FAnswered = true;
  if (!FCallback) return false;
  const std::string text = JsonToUtf8(heads);
  // Without a body the size goes out as 0 whatever was passed. text dies on return, so the host
  // must copy what it keeps.
  FCallback(text.c_str(), body, body ? size : 0, FContext);
  return true;
}

}  // namespace tessaloy
