/*
 * Keeps a locked table of services by number and writes a request's context as JSON text that
 * carries the number, not a pointer, so that reading it back after the service was removed yields
 * null.
 */
#include "dynamic_data/CallbackContext.h"

#include <mutex>
#include <unordered_map>

namespace {
std::mutex gLock;
std::unordered_map<int64_t, TIMDynamicDataServer*> gServers;
int64_t gNext = 0;
}  // namespace

int64_t DataServerRegistry::Add(TIMDynamicDataServer* Server) {
  std::lock_guard g(gLock);
  // The first handle is 1 and numbers are not reused, so an old handle cannot reach a newer
  // service.
  gServers[++gNext] = Server;
  return gNext;
}

void DataServerRegistry::Remove(int64_t Handle) {
  std::lock_guard g(gLock);
  gServers.erase(Handle);
}

TIMDynamicDataServer* DataServerRegistry::Find(int64_t Handle) {
  std::lock_guard g(gLock);
  auto it = gServers.find(Handle);
  return it == gServers.end() ? nullptr : it->second;
}

std::string TCallbackContext::ToString() const {
  TJson j = NewJsonObject();
  j["ds"] = Handle;
  j["io"] = IO;
  j["from"] = From;
  j["head"] = head.is_object() ? head : NewJsonObject();
  return JsonToAscii(j);
}

TCallbackContext TCallbackContext::ParseString(const char* Text) {
  TCallbackContext c;
  const TJson j = ParseJson(Text ? Text : "");
  // Text that is null or no JSON object gives an empty context with a null DataServer.
  if (!j.is_object()) return c;
  if (j.contains("ds") && j["ds"].is_number_integer()) c.Handle = j["ds"].get<int64_t>();
  c.DataServer = c.Handle ? DataServerRegistry::Find(c.Handle) : nullptr;
  c.IO = JsonText(j, "io");
  c.From = JsonText(j, "from");
  if (j.contains("head")) c.head = j["head"];
  return c;
}
