#include "base/StringCipher.h"

#include <openssl/evp.h>

#include <memory>

#include "base/KeyStore.h"
#include "base/TextUtils.h"

namespace {
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::string KeyBytes(std::string_view KeyText) {
  std::string key(KeyText.substr(0, 16));
  key.resize(16, '\0');
  return key;
}

std::string IVBytes(std::string_view IVHex) {
  std::string iv = HexToBytes(IVHex);
  iv.resize(16, '\0');
  return iv;
}

std::string Run(bool encrypt, std::string_view data, std::string_view KeyText, std::string_view IVHex) {
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  const std::string key = KeyBytes(KeyText), iv = IVBytes(IVHex);
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                reinterpret_cast<const unsigned char*>(iv.data()), encrypt ? 1 : 0) != 1)
    throw ECipherError("cipher init failed");
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);  // PKCS7 is applied and checked here
  std::string out(data.size() + 16, '\0');
  int n1 = 0, n2 = 0;
  if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n1,
                       reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n1, &n2) != 1)
    throw ECipherError("cipher failed");
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

std::string ConfiguredIV() { return KeyStore().Require(Keys::CipherIV); }
}  // namespace

std::string EncryptStringIV(std::string_view Value, std::string_view KeyText, std::string_view IVHex) {
  std::string data(Value);
  const size_t pad = 16 - data.size() % 16;
  data.append(pad, static_cast<char>(pad));
  return BytesToHex(Run(true, data, KeyText, IVHex));
}

std::string DecryptStringIV(std::string_view HexText, std::string_view KeyText, std::string_view IVHex) {
  if (HexText.empty()) return {};
  if (HexText.size() % 2 != 0) throw ECipherError("cipher text has an odd length");
  std::string bytes;
  try {
    bytes = HexToBytes(HexText);
  } catch (const std::exception&) {
    throw ECipherError("cipher text is not hex");
  }
  if (bytes.size() % 16 != 0) throw ECipherError("cipher text is not a whole number of blocks");
  std::string plain = Run(false, bytes, KeyText, IVHex);
  // A wrong key gives random padding: refuse it rather than return garbage.
  const auto n = static_cast<unsigned char>(plain.back());
  if (n < 1 || n > 16 || n > plain.size()) throw ECipherError("bad padding");
  for (size_t i = plain.size() - n; i < plain.size(); ++i)
    if (static_cast<unsigned char>(plain[i]) != n) throw ECipherError("bad padding");
  plain.resize(plain.size() - n);
  return plain;
}

std::string EncryptString(std::string_view Value, std::string_view KeyText) {
  return EncryptStringIV(Value, KeyText, ConfiguredIV());
}

std::string DecryptString(std::string_view HexText, std::string_view KeyText) {
  if (HexText.empty()) return {};
  return DecryptStringIV(HexText, KeyText, ConfiguredIV());
}
