/*
 * Reads and writes members of the JSON heads, most of them inside the nested session object.
 * Readers fall back to a default when that object is missing or isn't an object; the writer
 * creates it.
 */
#include "console/net/ConsoleHeads.h"

namespace corlane {

namespace {
const TJson* Session(const TJson& Heads) {
  if (!Heads.is_object()) return nullptr;
  auto it = Heads.find(kHeadRequestSession);
  return it != Heads.end() && it->is_object() ? &*it : nullptr;
}
}  // namespace

std::string GetContentEncoding(const TJson& Heads) { return JsonText(Heads, kHeadContentEncoding); }

bool GetAutoDecompress(const TJson& Heads) {
  const TJson* s = Session(Heads);
  if (!s) return true;
  auto it = s->find("Auto-Decompress");
  if (it == s->end() || it->is_null()) return true;
  if (it->is_boolean()) return it->get<bool>();
  // Only the exact texts "false" and "0" turn it off, so the number 0 does and "False" doesn't.
  const std::string t = JsonToText(*it);
  return t != "false" && t != "0";
}

void PutRequestSessionInt(TJson& Heads, const std::string& Name, int32_t Value) {
  // Heads or a session of another JSON type is replaced, losing its old value.
  if (!Heads.is_object()) Heads = TJson::object();
  TJson& s = Heads[kHeadRequestSession];
  if (!s.is_object()) s = TJson::object();
  s[Name] = Value;
}

int32_t GetRequestSessionInt(const TJson& Heads, const std::string& Name) {
  const TJson* s = Session(Heads);
  return s ? JsonInt(*s, Name, 0) : 0;
}

std::string GetPktCntStrmId(const TJson& Heads) {
  const TJson* s = Session(Heads);
  return s ? JsonText(*s, "PktCntStrmId") : std::string();
}

std::string HostPortLabel(const std::string& Host, int Port) { return Host + ":" + std::to_string(Port); }

}  // namespace corlane
