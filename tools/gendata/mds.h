// gendata: positions for the base map by classical multidimensional scaling.
//
// Classes whose codes meet on the same patents should lie near each other on
// the map. Classical (Torgerson) scaling turns the dissimilarities 1 - cosine
// into the two coordinates that keep them best: double-centre the squared
// dissimilarities and take the two leading eigenvectors.
#pragma once

#include <vector>

namespace gendata {

// Eigen-decomposition of a symmetric n x n matrix (row-major): all
// eigenvalues in descending order, and the unit eigenvectors of the first
// `count` of them, vector k in vectors[k*n .. k*n+n).
struct Eigen {
  std::vector<double> values;
  std::vector<double> vectors;
};
Eigen symmetric_eigen(const std::vector<double>& a, int n, int count);

struct Point {
  double x = 0;
  double y = 0;
};

// Two-dimensional coordinates for n items from their dissimilarities
// (row-major n x n, symmetric, 0 on the diagonal), scaled so that the largest
// coordinate in absolute value is 1 and each axis points where its largest
// coordinate is positive.
std::vector<Point> classical_mds(const std::vector<double>& dissimilarity, int n);

}  // namespace gendata
