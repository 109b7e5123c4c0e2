// Co-occurrence counts and their cosines.
#include "prep/cooccurrence.h"

#include <algorithm>
#include <cmath>

namespace tavix::prep {

// Each factor is widened before multiplying, so the product is not formed in int.
CoOccurrence::CoOccurrence(int classes)
    : n_(classes), m_(static_cast<std::size_t>(classes) * static_cast<std::size_t>(classes), 0) {}

// Codes in classes 2, 0, 2 give the counts 0:1 and 2:2, which add 1 to (0,0), 2 to (0,2) and 4 to
// (2,2).
void CoOccurrence::add_patent(const std::vector<int>& classes_of_codes) {
  scratch_ = classes_of_codes;
  std::sort(scratch_.begin(), scratch_.end());
  // Runs of equal classes give the patent's count per class.
  std::vector<std::pair<int, std::uint64_t>>& counts = counts_;
  counts.clear();
  for (std::size_t i = 0; i < scratch_.size();) {
    std::size_t j = i;
    while (j < scratch_.size() && scratch_[j] == scratch_[i]) ++j;
    // A class outside 0 to n_ - 1, such as -1, is skipped here and never reaches the matrix.
    if (scratch_[i] >= 0 && scratch_[i] < n_) counts.emplace_back(scratch_[i], j - i);
    i = j;
  }
  // The counts ascend by class, so only the upper triangle is written, where dot() looks.
  for (std::size_t i = 0; i < counts.size(); ++i)
    for (std::size_t j = i; j < counts.size(); ++j)
      m_[index(counts[i].first, counts[j].first)] += counts[i].second * counts[j].second;
}

std::vector<double> CoOccurrence::cosines() const {
  std::vector<double> c(static_cast<std::size_t>(n_) * static_cast<std::size_t>(n_), 0.0);
  for (int a = 0; a < n_; ++a) {
    c[index(a, a)] = 1.0;
    for (int b = a + 1; b < n_; ++b) {
      const double den =
          std::sqrt(static_cast<double>(dot(a, a))) * std::sqrt(static_cast<double>(dot(b, b)));
      double v = den > 0 ? static_cast<double>(dot(a, b)) / den : 0.0;
      // Rounding in the roots and the division can push a cosine slightly above 1.
      v = std::clamp(v, 0.0, 1.0);
      c[index(a, b)] = v;
      c[index(b, a)] = v;
    }
  }
  return c;
}

}  // namespace tavix::prep
