/*
 * Checks the string cipher and the MD5 helpers against known answers, and the cipher also against
 * a plain OpenSSL encryption done locally. The fixed vectors pin the format: AES-128-CBC, PKCS7
 * padding, hex text on both sides. The threaded test has no fixed answers; it compares each result
 * with one from a context built for that single call, so state left over from an earlier call
 * shows up as a mismatch.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/Digest.h"
#include "base/StringCipher.h"
#include "base/TextUtils.h"

namespace {
constexpr const char* kIV = "A5C38E1F07D94B62E8F1035C7B9A2D46";

// Vectors produced with: printf '%s' VALUE | openssl enc -aes-128-cbc -K 73686f72746b65790000000000000000 -iv <kIV>
struct Vector {
  const char* value;
  const char* cipher;
};
const Vector kVectors[] = {
    {"", "D27B2B1D0BB6DD55D0D881F239672E2A"},
    {"hello", "8D1636A2D13EF06F3B9AFBB4B0EC5986"},
    {"0123456789abcdef", "AB92D0BA0D67D18770D74DAB8E7F8302EEE4C1B4A2129F6EB700BB8F438DB27D"},
    {"中文测试 ünïcode", "E3FFD26C4744B742CEB64738EA4AF450596C02D9F9CDFAB66BEF449A403C4A89"},
};

// A fresh context per call, the key zero-padded to 16 bytes, PKCS7: the cipher's plain form.
std::string FreshEncrypt(std::string_view value, std::string key, std::string_view ivHex) {
  // Resizing pads and cuts: "shortkey" gains eight zero bytes, while a longer key loses all after
  // its 16th byte. The EVP call reads exactly 16 bytes whatever the string's length.
  key.resize(16, '\0');
  std::string iv = HexToBytes(ivHex);
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                     reinterpret_cast<const unsigned char*>(iv.data()));
  // PKCS7 adds 1 to 16 bytes, so this room is enough: 5 bytes of text become 16, and 16 become 32.
  std::string out(value.size() + 16, '\0');
  int n1 = 0, n2 = 0;
  EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n1,
                    reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()));
  // The final call appends the padded last block behind the n1 bytes already written. For "hello"
  // n1 is 0 and n2 is 16.
  EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n1, &n2);
  out.resize(static_cast<size_t>(n1 + n2));
  return BytesToHex(out);
}
}  // namespace

TEST(StringCipher, MatchesOpensslAndRoundTrips) {
  for (const auto& v : kVectors) {
    SCOPED_TRACE(v.value);
    EXPECT_EQ(EncryptStringIV(v.value, "shortkey", kIV), v.cipher);  // zero-padded key
    EXPECT_EQ(DecryptStringIV(v.cipher, "shortkey", kIV), v.value);
    EXPECT_EQ(DecryptStringIV(LowerCase(v.cipher), "shortkey", kIV), v.value);  // lower-case hex accepted
  }
}

TEST(StringCipher, EmptyTextAndKeyLength) {
  EXPECT_EQ(EncryptStringIV("", "k", kIV).size(), 32u);
  EXPECT_EQ(DecryptStringIV("", "k", kIV), "");
  // Only the first 16 bytes of a key text count.
  const std::string a = EncryptStringIV("secret", "0123456789ABCDEF-first", kIV);
  EXPECT_EQ(a, EncryptStringIV("secret", "0123456789ABCDEF-other", kIV));
  // The keys differ at the 16th character, F against X, the last one that counts.
  EXPECT_NE(a, EncryptStringIV("secret", "0123456789ABCDEX", kIV));
}

TEST(StringCipher, RefusesMalformedOrWrongKey) {
  const std::string c = EncryptStringIV("some secret text", "rightkey", kIV);
  // The last entry has 30 digits, 15 bytes, one short of a block.
  const char* bad[] = {"ABC", "ZZ", "00112233445566778899AABBCCDDEE"};  // odd, not hex, partial block
  for (const char* b : bad) EXPECT_THROW(DecryptStringIV(b, "rightkey", kIV), ECipherError) << b;
  // A wrong key leaves random padding, which must not pass as a result.
  int refused = 0;
  for (int i = 0; i < 50; ++i) {
    try {
      DecryptStringIV(c, "wrongkey" + std::to_string(i), kIV);
    } catch (const ECipherError&) {
      ++refused;
    }
  }
  // A wrong key can yield valid padding by chance, roughly once in 256 tries, so up to five of the
  // 50 may pass.
  EXPECT_GE(refused, 45);
}

TEST(Digest, Md5Forms) {
  EXPECT_EQ(MD5String(""), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(MD5String("abc"), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(MD5Buffer("abc", 3), MD5String("abc"));
  EXPECT_EQ(MD5File("/nonexistent/file"), "");
}

TEST(Digest, SameSecret) {
  const std::string md5 = MD5String("abc");
  EXPECT_TRUE(SameSecret(md5, md5));
  EXPECT_TRUE(SameSecret("", ""));
  // Near misses: empty, one digit short, one too many, last digit changed, first digit changed. A
  // comparison of only a prefix or only the length would accept some of them.
  for (const std::string& other : {std::string(), md5.substr(0, 31), md5 + "0", md5.substr(0, 31) + "0", "0" + md5.substr(1)})
    EXPECT_FALSE(SameSecret(md5, other)) << other;
}

// Contexts are reused by every thread: switching keys, IVs and directions, and a refused
// decryption in between, must never leak state into the next call.
TEST(StringCipher, ReusedContextsAcrossThreadsMatchFreshOnes) {
  const std::string keys[] = {"shortkey", "0123456789ABCDEF", "other-key-longer-than-16"};
  const std::string ivs[] = {kIV, "00112233445566778899AABBCCDDEEFF"};
  const std::string values[] = {"", "hello", "0123456789abcdef", "中文测试 ünïcode", std::string(100, 'x')};
  constexpr int kThreads = 6;
  constexpr int kRounds = 400;
  // Each thread writes only its own slot and the vector keeps its size, so no lock is needed; the
  // slots are read after the joins.
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // The three indexes repeat every 30 picks, and 7 shares no factor with 30, so each thread
        // meets all 30 combinations in 30 rounds. For i = 1, t = 2 the pick is 9: key 0, IV 1,
        // value 4.
        const int pick = i * 7 + t;
        const std::string& key = keys[pick % 3];
        const std::string& iv = ivs[(pick / 3) % 2];
        const std::string& value = values[pick % 5];
        const std::string cipher = EncryptStringIV(value, key, iv);
        if (cipher != FreshEncrypt(value, key, iv)) ++mismatches[t];
        if (DecryptStringIV(cipher, key, iv) != value) ++mismatches[t];
        if (i % 5 == 0) {
          try {
            DecryptStringIV(cipher, key + "-wrong", iv);  // may pass with random padding
          } catch (const ECipherError&) {
          }
          EXPECT_THROW(DecryptStringIV("00112233445566778899AABBCCDDEE", key, iv), ECipherError);
        }
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}
