// Many durations counted in steps of equal width without keeping each: for
// the medians and 99th percentiles LUMIVEX_STATS prints.
#pragma once
#include <cstdint>
#include <vector>

namespace pace {

// How many durations fell in each step of width step, up to steps of them
// (longer ones count in the last).
class Histogram {
 public:
  Histogram(std::int64_t step, int steps) : step_(step), n_(static_cast<std::size_t>(steps), 0) {}
  void add(std::int64_t d);
  std::int64_t count() const { return total_; }
  // The least duration that a share q (0 to 1) of them do not exceed, to the
  // upper end of its step; 0 when there are none.
  std::int64_t quantile(double q) const;

 private:
  std::int64_t step_;
  std::vector<std::int64_t> n_;
  std::int64_t total_ = 0;
};

}  // namespace pace
