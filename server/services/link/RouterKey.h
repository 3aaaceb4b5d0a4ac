#pragma once
// The proof a router-link peer gives for a key query.
#include <string>
#include <string_view>

/// Upper-case hex MD5 of Key followed by the router link's shared text (keys.ini RouterKeyText).
std::string RouterKeyTicket(std::string_view Key);
