#pragma once
// The benchmarks' one percentile: nearest rank. The p-th percentile of n samples is the
// smallest sample with at least p·n samples at or below it (the sample of rank ⌈p·n⌉, at least
// the first), so "p99" means the same in every benchmark.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

/// The nearest-rank P-th percentile (P in [0, 1]) of Samples, which it sorts; 0 for none.
template <class T>
T Percentile(std::vector<T>& Samples, double P) {
  if (Samples.empty()) return T{};
  if (!std::is_sorted(Samples.begin(), Samples.end())) std::sort(Samples.begin(), Samples.end());
  const double n = static_cast<double>(Samples.size());
  // The small margin keeps a product such as 0.1 * 30 = 3.0000000000000004 at rank 3.
  const double rank = std::ceil(std::clamp(P, 0.0, 1.0) * n - 1e-9);
  const size_t i = rank < 1 ? 0 : static_cast<size_t>(rank) - 1;
  return Samples[std::min(i, Samples.size() - 1)];
}

/// The same for samples it may not reorder (it sorts a copy).
template <class T>
T Percentile(const std::vector<T>& Samples, double P) {
  std::vector<T> copy = Samples;
  return Percentile(copy, P);
}
