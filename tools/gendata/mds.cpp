// gendata: symmetric eigen-decomposition (Householder reduction to a
// tridiagonal matrix, then the implicit QL method) and classical scaling.
#include "mds.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>

namespace gendata {
namespace {

using Index = std::size_t;

// Reduces the symmetric matrix held in v to tridiagonal form: diagonal d,
// sub-diagonal e (e[i] couples i-1 and i), and v becomes the orthogonal
// transformation. V(r, c) lives at v[c * n + r]: the inner loops walk down
// columns, which are then contiguous, and the transformation comes out
// transposed, as the QL steps want it.
void tridiagonalize(std::vector<double>& v, Index n, std::vector<double>& d,
                    std::vector<double>& e) {
  auto V = [&](Index r, Index c) -> double& { return v[c * n + r]; };
  for (Index j = 0; j < n; ++j) d[j] = V(n - 1, j);
  for (Index i = n - 1; i > 0; --i) {
    double scale = 0, h = 0;
    for (Index k = 0; k < i; ++k) scale += std::fabs(d[k]);
    if (scale == 0) {
      e[i] = d[i - 1];
      for (Index j = 0; j < i; ++j) {
        d[j] = V(i - 1, j);
        V(i, j) = 0;
        V(j, i) = 0;
      }
    } else {
      for (Index k = 0; k < i; ++k) {
        d[k] /= scale;
        h += d[k] * d[k];
      }
      double f = d[i - 1];
      double g = std::sqrt(h);
      if (f > 0) g = -g;
      e[i] = scale * g;
      h -= f * g;
      d[i - 1] = f - g;
      for (Index j = 0; j < i; ++j) e[j] = 0;
      for (Index j = 0; j < i; ++j) {
        f = d[j];
        V(j, i) = f;
        g = e[j] + V(j, j) * f;
        for (Index k = j + 1; k < i; ++k) {
          g += V(k, j) * d[k];
          e[k] += V(k, j) * f;
        }
        e[j] = g;
      }
      f = 0;
      for (Index j = 0; j < i; ++j) {
        e[j] /= h;
        f += e[j] * d[j];
      }
      const double hh = f / (h + h);
      for (Index j = 0; j < i; ++j) e[j] -= hh * d[j];
      for (Index j = 0; j < i; ++j) {
        f = d[j];
        g = e[j];
        for (Index k = j; k < i; ++k) V(k, j) -= (f * e[k] + g * d[k]);
        d[j] = V(i - 1, j);
        V(i, j) = 0;
      }
    }
    d[i] = h;
  }
  // Accumulate the transformations.
  for (Index i = 0; i + 1 < n; ++i) {
    V(n - 1, i) = V(i, i);
    V(i, i) = 1;
    const double h = d[i + 1];
    if (h != 0) {
      for (Index k = 0; k <= i; ++k) d[k] = V(k, i + 1) / h;
      for (Index j = 0; j <= i; ++j) {
        double g = 0;
        for (Index k = 0; k <= i; ++k) g += V(k, i + 1) * V(k, j);
        for (Index k = 0; k <= i; ++k) V(k, j) -= g * d[k];
      }
    }
    for (Index k = 0; k <= i; ++k) V(k, i + 1) = 0;
  }
  for (Index j = 0; j < n; ++j) {
    d[j] = V(n - 1, j);
    V(n - 1, j) = 0;
  }
  V(n - 1, n - 1) = 1;
  e[0] = 0;
}

// One plane rotation of the QL steps, on rows i and i + 1.
struct Rotation {
  Index i;
  double c, s;
};

// Diagonalises the tridiagonal matrix (d, e) by implicit QL steps. The
// rotations are only recorded: applying them to every row of the
// transformation would cost n^3, while the few eigenvectors wanted can be
// rebuilt from the record in n^2 each.
void ql_diagonalize(Index n, std::vector<double>& d, std::vector<double>& e,
                    std::vector<Rotation>& rotations) {
  for (Index i = 1; i < n; ++i) e[i - 1] = e[i];
  e[n - 1] = 0;
  double f = 0, tst1 = 0;
  const double eps = std::ldexp(1.0, -52);
  for (Index l = 0; l < n; ++l) {
    tst1 = std::max(tst1, std::fabs(d[l]) + std::fabs(e[l]));
    Index m = l;
    while (m < n - 1 && std::fabs(e[m]) > eps * tst1) ++m;
    if (m > l) {
      // A few dozen steps always suffice; the cap only guards against a
      // matrix of NaNs spinning for ever.
      for (int iter = 0; iter < 100 && std::fabs(e[l]) > eps * tst1; ++iter) {
        double g = d[l];
        double p = (d[l + 1] - g) / (2 * e[l]);
        double r = std::hypot(p, 1.0);
        if (p < 0) r = -r;
        d[l] = e[l] / (p + r);
        d[l + 1] = e[l] * (p + r);
        const double dl1 = d[l + 1];
        double h = g - d[l];
        for (Index i = l + 2; i < n; ++i) d[i] -= h;
        f += h;
        p = d[m];
        double c = 1, c2 = 1, c3 = 1, s = 0, s2 = 0;
        const double el1 = e[l + 1];
        for (Index i = m; i-- > l;) {
          c3 = c2;
          c2 = c;
          s2 = s;
          g = c * e[i];
          h = c * p;
          r = std::hypot(p, e[i]);
          e[i + 1] = s * r;
          s = e[i] / r;
          c = p / r;
          p = c * d[i] - s * g;
          d[i + 1] = h + s * (c * g + s * d[i]);
          rotations.push_back(Rotation{i, c, s});
        }
        p = -s * s2 * c3 * el1 * e[l] / dl1;
        e[l] = s * p;
        d[l] = c * p;
      }
    }
    d[l] += f;
    e[l] = 0;
  }
}

}  // namespace

Eigen symmetric_eigen(const std::vector<double>& a, int size, int count) {
  Eigen out;
  if (size <= 0) return out;
  const Index n = static_cast<Index>(size);
  const Index wanted = std::min(n, static_cast<Index>(std::max(count, 0)));
  if (n == 1) {
    out.values = {a[0]};
    if (wanted == 1) out.vectors = {1.0};
    return out;
  }
  // w: the transformation, transposed (row k is its column k).
  std::vector<double> w = a;
  std::vector<double> d(n), e(n);
  tridiagonalize(w, n, d, e);
  std::vector<Rotation> rotations;
  rotations.reserve(2 * n * n);
  ql_diagonalize(n, d, e, rotations);

  std::vector<Index> order(n);
  std::iota(order.begin(), order.end(), Index{0});
  std::stable_sort(order.begin(), order.end(), [&](Index x, Index y) { return d[x] > d[y]; });
  out.values.resize(n);
  for (Index k = 0; k < n; ++k) out.values[k] = d[order[k]];

  // Eigenvector j is row j of (rotations applied to w): e_j times the
  // rotations, last first, then times w.
  out.vectors.assign(wanted * n, 0.0);
  std::vector<double> u(n);
  for (Index k = 0; k < wanted; ++k) {
    std::fill(u.begin(), u.end(), 0.0);
    u[order[k]] = 1.0;
    for (auto it = rotations.rbegin(); it != rotations.rend(); ++it) {
      const double ui = u[it->i], ui1 = u[it->i + 1];
      u[it->i] = it->c * ui + it->s * ui1;
      u[it->i + 1] = -it->s * ui + it->c * ui1;
    }
    double* vec = &out.vectors[k * n];
    for (Index r = 0; r < n; ++r) {
      if (u[r] == 0) continue;
      const double* row = &w[r * n];
      for (Index c = 0; c < n; ++c) vec[c] += u[r] * row[c];
    }
  }
  return out;
}

std::vector<Point> classical_mds(const std::vector<double>& dissimilarity, int size) {
  std::vector<Point> pts(static_cast<Index>(std::max(size, 0)));
  if (size < 2) return pts;
  const Index n = static_cast<Index>(size);
  std::vector<double> b(n * n);
  std::vector<double> row(n, 0.0);
  double all = 0;
  for (Index i = 0; i < n; ++i)
    for (Index j = 0; j < n; ++j) {
      const double dd = dissimilarity[i * n + j] * dissimilarity[i * n + j];
      b[i * n + j] = dd;
      row[i] += dd;
    }
  for (Index i = 0; i < n; ++i) {
    row[i] /= static_cast<double>(n);
    all += row[i];
  }
  all /= static_cast<double>(n);
  for (Index i = 0; i < n; ++i)
    for (Index j = 0; j < n; ++j) b[i * n + j] = -0.5 * (b[i * n + j] - row[i] - row[j] + all);

  const Eigen eig = symmetric_eigen(b, size, 2);
  std::vector<std::vector<double>> coord(2, std::vector<double>(n, 0.0));
  for (int a = 0; a < 2; ++a) {
    const Index j = static_cast<Index>(a);
    const double lambda = eig.values[j];
    if (!(lambda > 0)) continue;
    const double s = std::sqrt(lambda);
    Index big = 0;
    for (Index i = 0; i < n; ++i) {
      coord[static_cast<Index>(a)][i] = eig.vectors[j * n + i] * s;
      if (std::fabs(eig.vectors[j * n + i]) > std::fabs(eig.vectors[j * n + big])) big = i;
    }
    if (eig.vectors[j * n + big] < 0)
      for (double& x : coord[static_cast<Index>(a)]) x = -x;
  }
  double top = 0;
  for (const auto& c : coord)
    for (double x : c) top = std::max(top, std::fabs(x));
  for (Index i = 0; i < n; ++i) {
    pts[i].x = top > 0 ? coord[0][i] / top : 0;
    pts[i].y = top > 0 ? coord[1][i] / top : 0;
  }
  return pts;
}

}  // namespace gendata
