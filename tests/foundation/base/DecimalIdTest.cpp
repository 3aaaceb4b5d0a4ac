// The decimal id rule: 1 to 10 digits, at most 2^31-1.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/DecimalId.h"

TEST(DecimalId, AcceptsOneToTenDigitsUpTo2To31Minus1) {
  // An empty Id marks a text that must be refused.
  struct TCase {
    std::string Text;
    std::optional<int64_t> Id;
  };
  // Length and value are limited separately: "0000000001" has ten digits and gives 1, one more
  // zero is refused, and "2147483648" fails by value alone.
  const TCase cases[] = {
      {"0", 0},
      {"7", 7},
      {"0012", 12},
      {"2147483647", 2147483647},
      {"0000000001", 1},
      {"2147483648", std::nullopt},
      {"9999999999", std::nullopt},
      {"00000000001", std::nullopt},  // eleven digits
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1a", std::nullopt},
      {"１", std::nullopt},  // a full-width digit
  };
  // Both functions run on the same table, so they cannot disagree on a listed text.
  for (const TCase& c : cases) {
    EXPECT_EQ(ParseDecimalId(c.Text), c.Id) << '"' << c.Text << '"';
    EXPECT_EQ(IsDecimalId(c.Text), c.Id.has_value()) << '"' << c.Text << '"';
  }
}
