#pragma once
// The string cipher: AES-128-CBC over PKCS7-padded UTF-8, written as upper-case hex.
#include <stdexcept>
#include <string>
#include <string_view>

class ECipherError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Under the deployment's IV (keys.ini CipherIV).
std::string EncryptString(std::string_view Value, std::string_view KeyText);
/// Throws ECipherError for odd hex, a partial block or bad padding; empty text gives empty text.
std::string DecryptString(std::string_view HexText, std::string_view KeyText);
/// Explicit IV as 32 hex digits.
std::string EncryptStringIV(std::string_view Value, std::string_view KeyText, std::string_view IVHex);
std::string DecryptStringIV(std::string_view HexText, std::string_view KeyText, std::string_view IVHex);
