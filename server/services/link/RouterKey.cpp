#include "link/RouterKey.h"

#include "base/Digest.h"
#include "base/KeyStore.h"

std::string RouterKeyTicket(std::string_view Key) {
  std::string text(Key);
  text += KeyStore().Require(Keys::RouterKeyText);
  return MD5String(text);
}
