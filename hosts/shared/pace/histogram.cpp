/*
 * Counts durations into equal-width buckets and finds a quantile by summing them from the shortest
 * up, so the answer is a bucket's upper edge.
 */
#include "hosts/shared/pace/histogram.h"

namespace pace {

void Histogram::add(std::int64_t d) {
  const std::int64_t i = d < 0 ? 0 : d / step_;
  const auto last = static_cast<std::int64_t>(n_.size()) - 1;
  ++n_[static_cast<std::size_t>(i < last ? i : last)];
  ++total_;
}

std::int64_t Histogram::quantile(double q) const {
  if (!total_) return 0;
  // Adding 0.5 rounds the rank to the nearest: q 0.5 of 5 durations wants the 3rd.
  const auto want = static_cast<std::int64_t>(q * static_cast<double>(total_) + 0.5);
  std::int64_t seen = 0;
  for (std::size_t i = 0; i < n_.size(); ++i) {
    seen += n_[i];
    if (seen >= want && seen > 0) return static_cast<std::int64_t>(i + 1) * step_;
  }
  return static_cast<std::int64_t>(n_.size()) * step_;
}

}  // namespace pace
