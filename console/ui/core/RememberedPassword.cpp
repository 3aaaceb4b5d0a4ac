/*
 * Encrypts a password with AES-256-GCM for storage and turns a stored value back into text. Saving
 * makes a key file when no usable one exists, while reading only looks for it. Both directions
 * share one layout, nonce then cipher text then tag; a value that does not fit it or fails the tag
 * check is decoded as plain Base64 instead.
 */
#include "console/ui/core/RememberedPassword.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "base/FileUtils.h"
#include "base/TextUtils.h"

namespace corlane {

namespace {
constexpr size_t kKeyLen = 32, kNonceLen = 12, kTagLen = 16;

using TCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// An empty variable counts as unset; with neither variable set the path is relative, "./.config".
std::string ConfigHome() {
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return x;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.config";
}

std::optional<std::string> ReadKey() {
  auto k = LoadFileBytes(RememberKeyFile());
  if (!k || k->size() != kKeyLen) return std::nullopt;
  return k;
}

// A key file that is missing or not exactly 32 bytes long is replaced by a new random key, after
// which values encrypted under another key no longer verify.
std::optional<std::string> ReadOrMakeKey() {
  if (auto k = ReadKey()) return k;
  std::string key(kKeyLen, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(kKeyLen)) != 1) return std::nullopt;
  const std::filesystem::path file = RememberKeyFile();
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  // This also catches a folder that could not be created, since ec is not looked at.
  if (::chmod(file.parent_path().c_str(), 0700) != 0) return std::nullopt;
  if (!WriteWholeFile(file.string(), key, 0600)) return std::nullopt;
  return key;
}

TRememberedPassword Legacy(std::string_view Stored) {
  TRememberedPassword r;
  r.Legacy = true;
  if (!Base64Decode(Stored, r.Text)) r.Text.clear();
  return r;
}
}  // namespace

std::string RememberKeyFile() { return ConfigHome() + "/Corlane/remember.key"; }

std::string ProtectPassword(std::string_view Plain) {
  auto key = ReadOrMakeKey();
  if (!key) return {};
  unsigned char nonce[kNonceLen];
  if (RAND_bytes(nonce, kNonceLen) != 1) return {};
  TCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::string out(reinterpret_cast<char*>(nonce), kNonceLen);
  // An 8-byte password takes 12 + 8 + 16 = 36 bytes, which is 48 characters of Base64.
  out.resize(kNonceLen + Plain.size() + kTagLen);
  auto* dst = reinterpret_cast<unsigned char*>(out.data()) + kNonceLen;
  int n = 0, fin = 0;
  // The cipher is set first without a key, because the nonce length has to be fixed before key and
  // nonce are given.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key->data()), nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), dst, &n, reinterpret_cast<const unsigned char*>(Plain.data()),
                        static_cast<int>(Plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), dst + n, &fin) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLen, dst + n + fin) != 1)
    return {};
  return Base64Encode(out);
}

TRememberedPassword UnprotectPassword(std::string_view Stored) {
  std::string raw;
  auto key = ReadKey();
  // The shortest valid value is 28 bytes, an empty password.
  if (!key || !Base64Decode(Stored, raw) || raw.size() < kNonceLen + kTagLen) return Legacy(Stored);
  const size_t len = raw.size() - kNonceLen - kTagLen;
  const auto* src = reinterpret_cast<const unsigned char*>(raw.data());
  std::string plain(len, '\0');
  auto* dst = reinterpret_cast<unsigned char*>(plain.data());
  TCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  unsigned char tag[kTagLen];
  std::copy(src + kNonceLen + len, src + raw.size(), tag);
  int n = 0, fin = 0;
  // The tag must be set before the final call, which verifies it; the decrypted text is returned
  // only after that succeeds.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key->data()), src) != 1 ||
      EVP_DecryptUpdate(ctx.get(), dst, &n, src + kNonceLen, static_cast<int>(len)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLen, tag) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), dst + n, &fin) != 1)
    return Legacy(Stored);
  return {plain, false};
}

}  // namespace corlane
