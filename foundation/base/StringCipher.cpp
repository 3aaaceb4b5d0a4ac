/*
 * Turns text into hex cipher text and back with AES-128-CBC through OpenSSL. Encryption pads the
 * text, runs the cipher and writes hex; decryption undoes these steps in reverse and checks the
 * padding. Run leases a context slot, ReadyContext sets its key and IV, and the slot returns to
 * the pool when the lease ends. The pool is the shared state: its lock covers only taking and
 * giving, since a leased slot belongs to one call at a time.
 */
#include "base/StringCipher.h"

#include <openssl/evp.h>

#include <memory>
#include <mutex>
#include <vector>

#include "base/KeyStore.h"
#include "base/TextUtils.h"

namespace {
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// AES-128 takes exactly 16 key bytes: longer text is cut and shorter text filled with zero bytes,
// so "abc" becomes three letters and 13 zeros.
std::string KeyBytes(std::string_view KeyText) {
  std::string key(KeyText.substr(0, 16));
  key.resize(16, '\0');
  return key;
}

std::string IVBytes(std::string_view IVHex) {
  std::string iv = HexToBytes(IVHex);
  // OpenSSL reads 16 bytes whatever the text held, so the length is forced; 32 hex digits fit
  // exactly.
  iv.resize(16, '\0');
  return iv;
}

// Contexts are leased from a small pool and keep their key schedule: a call with the key the
// context last had only sets the IV. A pool rather than thread_local state, so that a library
// holding this unit can still be unloaded.
struct TCipherSlot {
  CipherCtx Ctx{nullptr, &EVP_CIPHER_CTX_free};
  std::string Key;
  // True only while Ctx holds the schedule of Key; false makes the next use do a full init.
  bool Keyed = false;
  std::string IVText, IV;  // the last IV, as given and as bytes
};

class TCipherSlots {
 public:
  std::unique_ptr<TCipherSlot> Take(bool encrypt) {
    {
      std::lock_guard g(FLock);
      // Encryption and decryption keep separate lists, because the AES key schedule a context
      // holds is for one direction.
      auto& free = FFree[encrypt ? 1 : 0];
      if (!free.empty()) {
        // The slot given back last goes out first.
        auto slot = std::move(free.back());
        free.pop_back();
        return slot;
      }
    }
    return std::make_unique<TCipherSlot>();
  }
  void Give(bool encrypt, std::unique_ptr<TCipherSlot> slot) {
    std::lock_guard g(FLock);
    auto& free = FFree[encrypt ? 1 : 0];
    // At most 64 idle slots are kept per direction; a surplus one is freed with the parameter.
    // This does not limit the slots in use, since Take makes a new one when the list is empty.
    if (free.size() < kKept) free.push_back(std::move(slot));
  }

 private:
  static constexpr size_t kKept = 64;
  std::mutex FLock;
  std::vector<std::unique_ptr<TCipherSlot>> FFree[2];
};

TCipherSlots& Slots() {
  static TCipherSlots slots;
  return slots;
}

// Returns the slot in its destructor, so it also goes back when the cipher throws.
class TCipherLease {
 public:
  explicit TCipherLease(bool encrypt) : FEncrypt(encrypt), FSlot(Slots().Take(encrypt)) {}
  ~TCipherLease() { Slots().Give(FEncrypt, std::move(FSlot)); }
  TCipherLease(const TCipherLease&) = delete;
  TCipherLease& operator=(const TCipherLease&) = delete;
  TCipherSlot& operator*() const { return *FSlot; }

 private:
  bool FEncrypt;
  std::unique_ptr<TCipherSlot> FSlot;
};

EVP_CIPHER_CTX* ReadyContext(TCipherSlot& slot, bool encrypt, std::string_view KeyText, std::string_view IVHex) {
  if (!slot.Ctx) slot.Ctx.reset(EVP_CIPHER_CTX_new());
  if (!slot.Ctx) throw ECipherError("cipher init failed");
  // The IV.empty() test catches a new slot, whose empty IVText would otherwise match an empty
  // IVHex. Bytes are converted before the text is recorded, so a throw on bad hex leaves the old
  // pair matching.
  if (slot.IVText != IVHex || slot.IV.empty()) {
    slot.IV = IVBytes(IVHex);
    slot.IVText.assign(IVHex);
  }
  const auto* iv = reinterpret_cast<const unsigned char*>(slot.IV.data());
  const std::string key = KeyBytes(KeyText);
  const bool sameKey = slot.Keyed && slot.Key == key;
  slot.Keyed = false;  // until this init succeeds
  // With a null cipher and key OpenSSL keeps the ones it has and restarts the chaining from the
  // new IV.
  const int ok = sameKey ? EVP_CipherInit_ex(slot.Ctx.get(), nullptr, nullptr, nullptr, iv, encrypt ? 1 : 0)
                         : EVP_CipherInit_ex(slot.Ctx.get(), EVP_aes_128_cbc(), nullptr,
                                             reinterpret_cast<const unsigned char*>(key.data()), iv, encrypt ? 1 : 0);
  if (ok != 1) throw ECipherError("cipher init failed");
  EVP_CIPHER_CTX_set_padding(slot.Ctx.get(), 0);  // PKCS7 is applied and checked here
  slot.Key = key;
  slot.Keyed = true;
  return slot.Ctx.get();
}

std::string Run(bool encrypt, std::string_view data, std::string_view KeyText, std::string_view IVHex) {
  TCipherLease lease(encrypt);
  EVP_CIPHER_CTX* ctx = ReadyContext(*lease, encrypt, KeyText, IVHex);
  // EVP_CipherUpdate may need room for one block beyond its input; the resize below cuts the text
  // to what was written.
  std::string out(data.size() + 16, '\0');
  int n1 = 0, n2 = 0;
  if (EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n1,
                       reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size())) != 1 ||
      EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n1, &n2) != 1) {
    (*lease).Keyed = false;
    throw ECipherError("cipher failed");
  }
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

// Ends the process when the key is missing, as Require does.
std::string ConfiguredIV() { return KeyStore().Require(Keys::CipherIV); }
}  // namespace

std::string EncryptStringIV(std::string_view Value, std::string_view KeyText, std::string_view IVHex) {
  std::string data(Value);
  // The pad is 1 to 16 bytes, each holding the pad length: 5 bytes of text get 11 of value 11, and
  // 16 bytes get a whole extra block, so decryption always finds padding to remove.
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
  // The range is checked first so that plain.size() - n in the loop cannot go below zero.
  if (n < 1 || n > 16 || n > plain.size()) throw ECipherError("bad padding");
  for (size_t i = plain.size() - n; i < plain.size(); ++i)
    if (static_cast<unsigned char>(plain[i]) != n) throw ECipherError("bad padding");
  plain.erase(plain.size() - n);  // drops the padding
  return plain;
}

std::string EncryptString(std::string_view Value, std::string_view KeyText) {
  return EncryptStringIV(Value, KeyText, ConfiguredIV());
}

std::string DecryptString(std::string_view HexText, std::string_view KeyText) {
  // Returns before ConfiguredIV, so empty text needs no key file.
  if (HexText.empty()) return {};
  return DecryptStringIV(HexText, KeyText, ConfiguredIV());
}
