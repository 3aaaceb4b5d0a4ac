/*
 * Edits and reads the encoding and session heads inside a JSON tree. Storing a value first turns
 * heads that are not an object into an empty one through AsObject, while reading treats such heads
 * as having no members.
 */
#include "packet/IMHeads.h"

namespace {
TJson& AsObject(TJson& Heads) {
  if (!Heads.is_object()) Heads = TJson::object();
  return Heads;
}
}  // namespace

void SetContentEncoding(TJson& Heads, const std::string& Value) { AsObject(Heads)[kHeadContentEncoding] = Value; }

void SetContentEncodingZip(TJson& Heads) { SetContentEncoding(Heads, "ZIP"); }

void SetRequestSession(TJson& Heads, const TJson& Session) {
  if (Session.is_null()) {
    // Deleting does not create: heads that are not an object stay as they are.
    if (Heads.is_object()) Heads.erase(kHeadRequestSession);
    return;
  }
  AsObject(Heads)[kHeadRequestSession] = Session;
}

void PutRequestSessionValue(TJson& Heads, const std::string& Name, const std::string& Value) {
  TJson& s = AsObject(Heads)[kHeadRequestSession];
  if (!s.is_object()) s = TJson::object();
  s[Name] = Value;
}

std::string GetRequestSessionValue(const TJson& Heads, const std::string& Name) {
  if (!Heads.is_object()) return {};
  auto it = Heads.find(kHeadRequestSession);
  if (it == Heads.end() || !it->is_object()) return {};
  return JsonText(*it, Name);
}

void CopyRequestSession(const TJson& FromHeads, TJson& ToHeads) {
  if (!FromHeads.is_object()) return;
  auto it = FromHeads.find(kHeadRequestSession);
  // The answer keeps whatever session it had when the request carries none.
  if (it == FromHeads.end() || !it->is_object()) return;
  AsObject(ToHeads)[kHeadRequestSession] = *it;
}
