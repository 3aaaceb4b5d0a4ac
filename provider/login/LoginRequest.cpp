/*
 * Turns the login JSON into a plain struct, writes a loggable form of it and compares digests.
 */
#include "login/LoginRequest.h"

#include "base/TextUtils.h"

namespace tessaloy {

TLoginRequest TLoginRequest::Parse(const TJson& login) {
  TLoginRequest r;
  // Input that is not an object gives a request with empty texts and company 0.
  if (!login.is_object()) return r;
  r.UserName = TrimString(JsonText(login, "username"));
  r.Password = JsonText(login, "password");
  r.ChallengeCode = JsonText(login, "challengecode");
  r.CompanyID = JsonInt(login, "companyid");
  r.Pw = TrimString(JsonText(login, "pw"));
  return r;
}

std::string TLoginRequest::LogText(const TJson& login) {
  if (!login.is_object()) return "(not a JSON object)";
  std::string out;
  out.reserve(160);
  out += '{';
  for (const auto& [key, value] : login.get_ref<const TJson::object_t&>()) {
    if (key == "password" || key == "pw") continue;
    // A size above 1 means that a member already follows the brace. Counting members instead would
    // go wrong when the first one is skipped.
    if (out.size() > 1) out += ',';
    AppendJsonAsciiString(out, key);
    out += ':';
    AppendJsonAscii(out, value);
  }
  out += '}';
  return out;
}

bool SameDigest(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Collects the differing bits of all positions, so the running time does not show where the
  // first difference lies.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace tessaloy
