// gendata: the deterministic random numbers behind every generated data set.
//
// The standard library's distributions are not the same on every library
// implementation, so the generator draws everything from its own small
// generator (xoshiro256**, seeded through splitmix64) and its own few
// distributions. Every purpose (patent content, filing dates, titles, each
// awkward case) gets its own stream, so that switching an awkward case on
// changes only the records it picks, not the rest of the data set.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace gendata {

class Rng {
 public:
  Rng(std::uint64_t seed, std::uint64_t stream) {
    std::uint64_t x = seed ^ (0x9E3779B97F4A7C15ull * (stream + 1));
    for (auto& s : s_) s = splitmix(x);
  }

  std::uint64_t next() {
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }

  // Uniform in [0, 1).
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

  // Uniform in [0, n); 0 when n is 0.
  std::uint64_t below(std::uint64_t n) {
    if (n == 0) return 0;
    auto k = static_cast<std::uint64_t>(uniform() * static_cast<double>(n));
    return k < n ? k : n - 1;
  }

  bool chance(double p) { return uniform() < p; }

  // Geometric on 0, 1, 2, ... with the given mean.
  std::uint64_t geometric(double mean) {
    if (!(mean > 0)) return 0;
    const double q = mean / (1.0 + mean);  // probability of one more
    const double k = std::floor(std::log1p(-uniform()) / std::log(q));
    return k < 1e15 ? static_cast<std::uint64_t>(k) : 1000000000000000ull;
  }

 private:
  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  static std::uint64_t splitmix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint64_t s_[4];
};

// Picks exactly `count` of `population` items met one by one, each subset
// equally likely, without knowing the items in advance (selection sampling).
class Picker {
 public:
  Picker(std::uint64_t count, std::uint64_t population, Rng rng)
      : left_(std::min(count, population)), population_left_(population), rng_(rng) {}

  // Whether the next item is picked. Items beyond the population are never.
  bool next() {
    if (population_left_ == 0) return false;
    const bool pick = left_ > 0 && rng_.below(population_left_) < left_;
    --population_left_;
    if (pick) --left_;
    return pick;
  }
  std::uint64_t left() const { return left_; }

 private:
  std::uint64_t left_;
  std::uint64_t population_left_;
  Rng rng_;
};

// A weighted choice among n items, by cumulative weights.
class WeightedChoice {
 public:
  WeightedChoice() = default;
  explicit WeightedChoice(const std::vector<double>& weights) {
    cumulative_.reserve(weights.size());
    double sum = 0;
    for (double w : weights) cumulative_.push_back(sum += (w > 0 ? w : 0));
  }
  bool empty() const { return cumulative_.empty() || cumulative_.back() <= 0; }
  std::size_t size() const { return cumulative_.size(); }
  // An index in [0, size()); must not be called when empty().
  std::size_t pick(Rng& rng) const {
    const double u = rng.uniform() * cumulative_.back();
    auto it = std::upper_bound(cumulative_.begin(), cumulative_.end(), u);
    std::size_t i = static_cast<std::size_t>(it - cumulative_.begin());
    return i < cumulative_.size() ? i : cumulative_.size() - 1;
  }

 private:
  std::vector<double> cumulative_;
};

}  // namespace gendata
