#pragma once
// One dbhandle call: the parsed heads, the content and the host's context; answers at most
// once, through the callback, before dbhandle returns.
#include <cstdint>

#include "base/SuperObjectEx.h"
#include "export/TessaloyExports.h"
#include "sys/RefCounted.h"
#include "sys/SharedMemory.h"

namespace tessaloy {

class TDbHandleRequest {
 public:
  TDbHandleRequest(TJson heads, const void* data, int32_t size, const char* context, TDbHandleCallback callback);
  TDbHandleRequest(const TDbHandleRequest&) = delete;
  TDbHandleRequest& operator=(const TDbHandleRequest&) = delete;

  TJson& Heads() { return FHeads; }
  /// The request body; its position is at the end, so a reader rewinds it first.
  TSharedMemory& Content() { return *FContent; }
  const char* Context() const { return FContext; }

  /// Sends the reply (heads written as compact UTF-8 JSON) unless one was sent already;
  /// dropped when no callback is set. False when nothing was sent. The calling thread.
  bool CallDbHandleCallback(const TJson& heads, const void* body, int32_t size);
  bool Answered() const { return FAnswered; }

 private:
  TJson FHeads;
  TRef<TSharedMemory> FContent;
  const char* FContext;
  TDbHandleCallback FCallback;
  bool FAnswered = false;
};

}  // namespace tessaloy
