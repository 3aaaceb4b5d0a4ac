/*
 * Joins the query key and the shared text, in that order, and hashes them into the ticket.
 */
#include "link/RouterKey.h"

#include "base/Digest.h"
#include "base/KeyStore.h"

std::string LinkKeyTicket(std::string_view Key, const char* KeyName) {
  std::string text(Key);
  text += KeyStore().Require(KeyName);
  return MD5String(text);
}

std::string RouterKeyTicket(std::string_view Key) { return LinkKeyTicket(Key, Keys::RouterKeyText); }
