// The base map's arithmetic: cosines of co-classification counts and the
// layout that scales dissimilarities into the plane.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "prep/cooccurrence.h"
#include "prep/layout.h"

namespace tavix::prep {
namespace {

TEST(Cooccurrence, CosineOfCountVectors) {
  CoOccurrence co(3);
  co.add_patent({0, 0, 1});  // class 0 twice, class 1 once
  co.add_patent({1});
  co.add_patent({0});
  // Vectors over the three patents: class 0 = (2, 0, 1), class 1 = (1, 1, 0), class 2 empty.
  EXPECT_EQ(co.dot(0, 0), 5u);
  EXPECT_EQ(co.dot(1, 0), 2u);
  const std::vector<double> c = co.cosines();
  EXPECT_DOUBLE_EQ(c[0 * 3 + 1], 2.0 / std::sqrt(10.0));
  EXPECT_EQ(c[1 * 3 + 0], c[0 * 3 + 1]);
  EXPECT_EQ(c[2 * 3 + 2], 1.0);
  EXPECT_EQ(c[0 * 3 + 2], 0.0);
  EXPECT_EQ(c[2 * 3 + 1], 0.0);
}

TEST(Layout, EigenvectorsSatisfyTheEquation) {
  // A dense matrix, and one with an empty row and column (a class without
  // patents), which takes the reduction's shortcut.
  const int n = 7;
  std::vector<double> dense(n * n), sparse(n * n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j)
      dense[i * n + j] = dense[j * n + i] = std::sin(1.0 + i * 3 + j * j) * 2;
  for (int i = 0; i < n - 1; ++i)
    for (int j = 0; j <= i; ++j)
      if (i != 2 && j != 2) sparse[i * n + j] = sparse[j * n + i] = 1.0 / (1 + i + j);
  for (const auto& a : {dense, sparse}) {
    const Eigen e = symmetric_eigen(a, n, n);
    ASSERT_EQ(e.values.size(), static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
      if (k > 0) {
        EXPECT_GE(e.values[k - 1], e.values[k]);
      }
      double norm = 0;
      for (int i = 0; i < n; ++i) {
        double av = 0;
        for (int j = 0; j < n; ++j) av += a[i * n + j] * e.vectors[k * n + j];
        EXPECT_NEAR(av, e.values[k] * e.vectors[k * n + i], 1e-9);
        norm += e.vectors[k * n + i] * e.vectors[k * n + i];
      }
      EXPECT_NEAR(norm, 1.0, 1e-9);
    }
  }
}

double distance(Point a, Point b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

TEST(Layout, RecoversAPlanarConfiguration) {
  // Points in the plane: both layouts give them back up to rotation and
  // scale (the refinement has nothing to improve), so all distance ratios
  // survive.
  const std::vector<Point> p = {{0, 0}, {3, 0}, {0, 2}, {1, 1}, {-2, 1}, {2, -3}};
  const int n = static_cast<int>(p.size());
  std::vector<double> d(n * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) d[i * n + j] = distance(p[i], p[j]);
  for (const auto& q : {classical_mds(d, n), map_layout(d, n)}) {
    double top = 0;
    for (const Point& x : q) top = std::max({top, std::fabs(x.x), std::fabs(x.y)});
    EXPECT_DOUBLE_EQ(top, 1.0);
    const double scale = distance(q[0], q[1]) / distance(p[0], p[1]);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        EXPECT_NEAR(distance(q[i], q[j]), scale * distance(p[i], p[j]), 1e-6);
  }
}

TEST(Layout, LayoutKeepsGroupsTogether) {
  // Three groups of five: 0.1 apart inside a group, 1 between groups.
  const int n = 15;
  std::vector<double> d(n * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) d[i * n + j] = i == j ? 0 : i / 5 == j / 5 ? 0.1 : 1.0;
  const std::vector<Point> q = map_layout(d, n);
  double inside = 0, between = 1e9;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      if (i == j) continue;
      if (i / 5 == j / 5)
        inside = std::max(inside, distance(q[i], q[j]));
      else
        between = std::min(between, distance(q[i], q[j]));
    }
  EXPECT_LT(3 * inside, between);
}

}  // namespace
}  // namespace tavix::prep
