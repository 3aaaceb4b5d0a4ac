/*
 * Checks a user's password by attempting one simple bind and reporting whether it succeeded. The
 * user name is escaped into a DN, a handle is set up with time limits, and the handle is released
 * before the result is returned. Setup errors, refused logins and timeouts all give 0.
 */
#include "ldap/AuthLDAPUser.h"

#include <ldap.h>
#include <sys/time.h>

#include <cstdio>

namespace tessaloy {

std::string EscapeDnValue(std::string_view user) {
  std::string out;
  out.reserve(user.size() + 8);
  for (size_t i = 0; i < user.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(user[i]);
    const bool leading = i == 0 && (c == ' ' || c == '#');
    const bool trailing = i + 1 == user.size() && c == ' ';
    if (c < 0x20 || c == 0x7F) {
      // Holds the backslash, two hex digits and the terminating zero; a line feed becomes "\0A".
      char hex[4];
      std::snprintf(hex, sizeof hex, "\\%02X", c);
      out += hex;
    } else if (leading || trailing || c == '"' || c == '+' || c == ',' || c == ';' || c == '<' || c == '>' || c == '\\' ||
               c == '=') {
      out += '\\';
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int32_t AuthLDAPUser(const std::string& server, const std::string& baseDN, const std::string& user, const std::string& password,
                     int timeoutSeconds) {
  if (user.empty() || password.empty() || server.empty()) return 0;
  // One server only: the value must not carry a URL list or a path.
  if (server.find_first_of(" /\t\r\n") != std::string::npos) return 0;
  const std::string url = "ldap://" + server;
  const std::string dn = "uid=" + EscapeDnValue(user) + (baseDN.empty() ? "" : "," + baseDN);

  LDAP* ld = nullptr;
  // This does not connect yet; an unreachable server shows up as a failed bind.
  if (ldap_initialize(&ld, url.c_str()) != LDAP_SUCCESS || !ld) return 0;
  int version = LDAP_VERSION3;
  ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
  // Zero or a negative value falls back to 5 seconds, so the bind does not wait without limit.
  timeval tv{timeoutSeconds > 0 ? timeoutSeconds : 5, 0};
  ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &tv);
  ldap_set_option(ld, LDAP_OPT_TIMEOUT, &tv);
  ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);

  berval cred{};
  cred.bv_val = const_cast<char*>(password.data());
  cred.bv_len = password.size();
  const int rc = ldap_sasl_bind_s(ld, dn.c_str(), LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr);
  // Also frees ld, so it must run after a failed bind too.
  ldap_unbind_ext_s(ld, nullptr, nullptr);
  return rc == LDAP_SUCCESS ? 1 : 0;
}

}  // namespace tessaloy
