// Cosine similarities of classes from the co-classification of patents.
//
// tavix-prep (floor 4, companion). Used by the base map it makes and by the
// sample-data generator.
//
// The vector of a class has one entry per patent: how many of the patent's
// codes fall into the class. Only the dot products of those vectors are
// needed, so the patents are never kept: each patent adds its few counts'
// products into a small square matrix of exact integers, and the cosines are
// taken from it at the end.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace tavix::prep {

class CoOccurrence {
 public:
  explicit CoOccurrence(int classes);

  int size() const { return n_; }

  // Adds one patent, given the class of each of its codes (repeats count).
  void add_patent(const std::vector<int>& classes_of_codes);

  // The dot product of the vectors of classes a and b.
  std::uint64_t dot(int a, int b) const { return a <= b ? m_[index(a, b)] : m_[index(b, a)]; }

  // The cosine matrix, row-major n x n: symmetric, 1 on the diagonal, in
  // [0, 1]; a class without patents is 0 to every other class.
  std::vector<double> cosines() const;

 private:
  std::size_t index(int a, int b) const {
    return static_cast<std::size_t>(a) * static_cast<std::size_t>(n_) + static_cast<std::size_t>(b);
  }
  int n_;
  std::vector<std::uint64_t> m_;  // upper triangle used
  std::vector<int> scratch_;
  std::vector<std::pair<int, std::uint64_t>> counts_;
};

}  // namespace tavix::prep
