#pragma once
// The remembered login password of zvserver.ini: AES-256-GCM under a random per-user key in
// $XDG_CONFIG_HOME/Corlane/remember.key (default ~/.config), created 0600 in a 0700 folder at
// the first save. The stored value is Base64 of nonce (12 bytes), cipher text and tag (16
// bytes). Values of earlier versions (plain Base64 of the password) are still read.
#include <string>
#include <string_view>

namespace corlane {

/// The key file's path.
std::string RememberKeyFile();
/// The protected form of Plain; empty when the key cannot be made or written.
std::string ProtectPassword(std::string_view Plain);

struct TRememberedPassword {
  std::string Text;
  bool Legacy = false;  // read as plain Base64 (no key, or the tag did not verify)
};
/// The password of a stored value.
TRememberedPassword UnprotectPassword(std::string_view Stored);

}  // namespace corlane
