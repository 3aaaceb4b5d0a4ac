#pragma once
// The login JSON handed to ValidateUserEx.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/SuperObjectEx.h"

namespace tessaloy {

struct TLoginRequest {
  std::string UserName;  // trimmed
  std::string Password;  // the client's digest: MD5 of (stored digest + challenge code)
  std::string ChallengeCode;
  int32_t CompanyID = 0;  // travels as text or number
  std::string Pw;         // trimmed; the directory password, enciphered

  static TLoginRequest Parse(const TJson& login);
  /// The parsed login text for the log: "password" and "pw" left out, control characters
  /// escaped (pure-ASCII JSON).
  static std::string LogText(const TJson& login);
};

/// Digests compared without an early exit.
bool SameDigest(std::string_view a, std::string_view b);

}  // namespace tessaloy
