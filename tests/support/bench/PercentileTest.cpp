// The benchmarks' percentile: nearest rank.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "Percentile.h"

// Where the samples are 1..100 or 1..30 the value equals its rank, so a wrong rank shows directly:
// 0.999 of 100 samples is rank 99.9, rounded up to 100, and 0.9 of 30 is rank 27.
TEST(Percentile, NearestRank) {
  std::vector<int> hundred(100);
  std::iota(hundred.begin(), hundred.end(), 1);  // 1..100
  std::vector<double> ten{10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
  std::vector<int> thirty(30);
  std::iota(thirty.begin(), thirty.end(), 1);
  std::vector<int> one{42}, none;
  struct TCase {
    std::vector<int>* Samples;
    double P;
    int Want;
  };
  const TCase cases[] = {
      {&hundred, 0.0, 1},   {&hundred, 0.5, 50}, {&hundred, 0.99, 99}, {&hundred, 0.999, 100},
      {&hundred, 1.0, 100}, {&thirty, 0.1, 3},   {&thirty, 0.5, 15},   {&thirty, 0.9, 27},
      {&one, 0.5, 42},      {&one, 0.99, 42},    {&none, 0.5, 0},
  };
  for (const TCase& c : cases) EXPECT_EQ(Percentile(*c.Samples, c.P), c.Want) << c.Samples->size() << " samples, p " << c.P;
  EXPECT_EQ(Percentile(ten, 0.5), 5.0);  // sorts what it is given
  // 0.95 * 10 = 9.5 goes up to rank 10, the largest sample.
  EXPECT_EQ(Percentile(ten, 0.95), 10.0);
}
