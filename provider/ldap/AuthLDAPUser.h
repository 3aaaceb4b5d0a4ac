#pragma once
// Directory login: a simple bind as "uid=<user>,<baseDN>" against "ldap://<server>".
#include <cstdint>
#include <string>
#include <string_view>

namespace tessaloy {

/// Non-zero when the directory accepts the bind. An empty user or password is refused
/// without asking the directory (an unauthenticated bind would succeed). Any thread.
int32_t AuthLDAPUser(const std::string& server, const std::string& baseDN, const std::string& user, const std::string& password,
                     int timeoutSeconds = 5);

/// user written as an RFC 4514 attribute value (special characters escaped).
std::string EscapeDnValue(std::string_view user);

}  // namespace tessaloy
