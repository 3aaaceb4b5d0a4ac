#include <gtest/gtest.h>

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
  EXPECT_NE(a, EncryptStringIV("secret", "0123456789ABCDEX", kIV));
}

TEST(StringCipher, RefusesMalformedOrWrongKey) {
  const std::string c = EncryptStringIV("some secret text", "rightkey", kIV);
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
  for (const std::string& other : {std::string(), md5.substr(0, 31), md5 + "0", md5.substr(0, 31) + "0", "0" + md5.substr(1)})
    EXPECT_FALSE(SameSecret(md5, other)) << other;
}
