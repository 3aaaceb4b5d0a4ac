#pragma once
// The proof a link peer gives for a key query.
#include <string>
#include <string_view>

/// Upper-case hex MD5 of Key followed by the shared text keys.ini holds under KeyName.
std::string LinkKeyTicket(std::string_view Key, const char* KeyName);
/// The same with the router link's text (RouterKeyText).
std::string RouterKeyTicket(std::string_view Key);
