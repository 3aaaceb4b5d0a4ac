/*
 * Checks that ZipBytes and UnzipBytesBounded restore the data, that the size bound is kept, and
 * that equal input gives equal output whatever was zipped before and on whichever thread.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "base/ZipContent.h"

namespace {
// Every seventh byte comes from a seeded generator and the others cycle through a to e, so the
// data is repeatable and compresses only in part.
std::string Sample(size_t N, unsigned Seed) {
  std::string s(N, '\0');
  for (size_t i = 0; i < N; ++i) {
    Seed = Seed * 1103515245u + 12345u;
    s[i] = static_cast<char>(i % 7 == 0 ? (Seed >> 16) : 'a' + i % 5);
  }
  return s;
}
}  // namespace

TEST(ZipContent, StreamsRoundTripAndDoNotDependOnWhatWasZippedBefore) {
  const std::string big = Sample(200000, 1), small = Sample(1025, 2);
  const std::string first = ZipBytes(big);
  for (const std::string& data : {std::string(), std::string("x"), small, big}) {
    const std::string zipped = ZipBytes(data);
    ASSERT_FALSE(zipped.empty());
    std::string plain;
    // A bound equal to the plain size is enough, while one byte less must fail. Empty data skips
    // that second check, as its bound would be -1.
    ASSERT_TRUE(UnzipBytesBounded(zipped, static_cast<int64_t>(data.size()), plain));
    EXPECT_EQ(plain, data);
    if (!data.empty()) {
      EXPECT_FALSE(UnzipBytesBounded(zipped, static_cast<int64_t>(data.size()) - 1, plain));
    }
  }
  // The same bytes after other streams, and on another thread.
  EXPECT_EQ(ZipBytes(big), first);
  std::string other;
  std::thread([&] { other = ZipBytes(big); }).join();
  EXPECT_EQ(other, first);
}
