// Positions for a base map by multidimensional scaling.
//
// tavix-prep (floor 4, companion). Used by the base map it makes from a
// data set's co-classification and by the sample-data generator.
//
// Classes whose codes meet on the same patents should lie near each other on
// the map. Classical (Torgerson) scaling turns the dissimilarities 1 - cosine
// into the two coordinates that keep them best in the least-squares sense of
// the double-centred squares; stress majorization then refines them.
#pragma once

#include <vector>

namespace tavix::prep {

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

// Classical (Torgerson) scaling of n items from their dissimilarities
// (row-major n x n, symmetric, 0 on the diagonal): the two leading
// eigenvectors of the double-centred squared dissimilarities, each axis
// pointing where its largest coordinate is positive.
std::vector<Point> torgerson(const std::vector<double>& dissimilarity, int n);

// Moves the points to lower the weighted stress (the squared differences
// between their distances and the dissimilarities, near pairs weighted most)
// by stress majorization, one point at a time.
void refine_stress(const std::vector<double>& dissimilarity, int n, std::vector<Point>& points,
                   int iterations);

// torgerson(), centred and scaled so that the largest coordinate in absolute
// value is 1.
std::vector<Point> classical_mds(const std::vector<double>& dissimilarity, int n);

// The base map's layout: classical scaling refined by stress majorization,
// centred and scaled like classical_mds(). On sparse similarities classical
// scaling alone puts most classes into a small knot at the centre with a few
// arms; the refinement spreads them over the map and keeps neighbours close.
std::vector<Point> map_layout(const std::vector<double>& dissimilarity, int n);

}  // namespace tavix::prep
