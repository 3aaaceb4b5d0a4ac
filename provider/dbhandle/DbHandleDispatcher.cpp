/*
 * Maps a request type to a handler and runs it. Dispatch parses the heads, finds the handler under
 * the upper-cased type and hands it a request object built from the parsed heads. A std::exception
 * thrown on the way becomes a log line and does not reach the caller.
 */
#include "dbhandle/DbHandleDispatcher.h"

#include <exception>

#include "base/TextUtils.h"
#include "log/SysLog.h"

namespace tessaloy {

void TDbHandleDispatcher::RegisterDbHandleFunction(std::string_view name, TDBHandleFunction fun) {
  FFunctions[UpperCase(name)] = TCallFunItem{std::move(fun)};
  FNames.emplace_back(name);
}

bool TDbHandleDispatcher::Has(std::string_view requestType) const { return FFunctions.count(UpperCase(requestType)) != 0; }

void TDbHandleDispatcher::Dispatch(const char* heads, const void* data, int32_t size, const char* context,
                                   TDbHandleCallback callback) const {
  try {
    if (!heads) return;
    TJson parsed = ParseJson(heads);
    if (!parsed.is_object()) return;
    auto it = FFunctions.find(UpperCase(JsonText(parsed, "requesttype")));
    if (it == FFunctions.end()) return;
    // parsed is moved from here, so the request type has to be read before.
    TDbHandleRequest request(std::move(parsed), data, size, context, callback);
    it->second.Fun(request);
  } catch (const std::exception& e) {
    SysLog().LogByTime(e.what());
  }
}

}  // namespace tessaloy
