// Positions for a base map: symmetric eigen-decomposition (Householder reduction to a
// tridiagonal matrix, then the implicit QL method) and classical scaling.
#include "prep/layout.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>

namespace tavix::prep {
namespace {

using Index = std::size_t;

// Reduces the symmetric matrix held in v to tridiagonal form by Householder
// reflections: diagonal `diag`, sub-diagonal e (e[i] couples i-1 and i).
// The reflections are left behind rather than multiplied out (that would
// cost another n^3): reflection k (1 <= k < n) is I - u u^T / h[k] on the
// first k coordinates, u being V(0..k-1, k); h[k] == 0 means none. The whole
// transformation is the product of reflections n-1, ..., 1 (see
// apply_reflections). V(r, c) lives at v[c * n + r], so that the inner loops,
// which walk down columns, walk through contiguous memory.
void tridiagonalize(std::vector<double>& v, Index n, std::vector<double>& diag,
                    std::vector<double>& e, std::vector<double>& h_out) {
  auto V = [&](Index r, Index c) -> double& { return v[c * n + r]; };
  std::vector<double> d(n);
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
  for (Index k = 0; k < n; ++k) {
    h_out[k] = k > 0 ? d[k] : 0;
    diag[k] = V(k, k);
  }
  e[0] = 0;
}

// x := (reflection n-1) ... (reflection 1) x, with the reflections that
// tridiagonalize() left in v.
void apply_reflections(const std::vector<double>& v, Index n, const std::vector<double>& h,
                       double* x) {
  for (Index k = 1; k < n; ++k) {
    if (h[k] == 0) continue;
    const double* u = &v[k * n];  // V(0..k-1, k)
    double g = 0;
    for (Index r = 0; r < k; ++r) g += u[r] * x[r];
    g /= h[k];
    for (Index r = 0; r < k; ++r) x[r] -= g * u[r];
  }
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
  std::vector<double> w = a;
  std::vector<double> d(n), e(n), h(n);
  tridiagonalize(w, n, d, e, h);
  std::vector<Rotation> rotations;
  rotations.reserve(2 * n * n);
  ql_diagonalize(n, d, e, rotations);

  std::vector<Index> order(n);
  std::iota(order.begin(), order.end(), Index{0});
  std::stable_sort(order.begin(), order.end(), [&](Index x, Index y) { return d[x] > d[y]; });
  out.values.resize(n);
  for (Index k = 0; k < n; ++k) out.values[k] = d[order[k]];

  // Eigenvector j of the tridiagonal matrix is e_j turned by the rotations,
  // last first; the reflections turn it into one of the matrix.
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
    std::copy(u.begin(), u.end(), vec);
    apply_reflections(w, n, h, vec);
  }
  return out;
}

namespace {

// Centres the points and scales them so that the largest coordinate in
// absolute value is 1.
void scale_to_unit(std::vector<Point>& pts) {
  if (pts.empty()) return;
  double cx = 0, cy = 0;
  for (const Point& p : pts) {
    cx += p.x;
    cy += p.y;
  }
  cx /= static_cast<double>(pts.size());
  cy /= static_cast<double>(pts.size());
  double top = 0;
  for (Point& p : pts) {
    p.x -= cx;
    p.y -= cy;
    top = std::max({top, std::fabs(p.x), std::fabs(p.y)});
  }
  for (Point& p : pts) {
    p.x = top > 0 ? p.x / top : 0;
    p.y = top > 0 ? p.y / top : 0;
  }
}

}  // namespace

std::vector<Point> torgerson(const std::vector<double>& dissimilarity, int size) {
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
  for (Index a = 0; a < 2; ++a) {
    const double lambda = eig.values[a];
    if (!(lambda > 0)) continue;
    const double s = std::sqrt(lambda);
    const double* v = &eig.vectors[a * n];
    Index big = 0;
    for (Index i = 0; i < n; ++i)
      if (std::fabs(v[i]) > std::fabs(v[big])) big = i;
    const double sign = v[big] < 0 ? -1.0 : 1.0;
    for (Index i = 0; i < n; ++i) (a == 0 ? pts[i].x : pts[i].y) = sign * s * v[i];
  }
  return pts;
}

void refine_stress(const std::vector<double>& dissimilarity, int size, std::vector<Point>& pts,
                   int iterations) {
  if (size < 2) return;
  const Index n = static_cast<Index>(size);
  // Weights 1 / d^2 (d kept away from 0): near neighbours count most, as in
  // the layouts of graph drawing.
  std::vector<double> w(n * n, 0.0);
  for (Index i = 0; i < n; ++i)
    for (Index j = 0; j < n; ++j) {
      const double d = std::max(dissimilarity[i * n + j], 0.02);
      if (i != j) w[i * n + j] = 1.0 / (d * d);
    }
  for (int it = 0; it < iterations; ++it) {
    for (Index i = 0; i < n; ++i) {
      double sx = 0, sy = 0, sw = 0;
      const double* wi = &w[i * n];
      const double* di = &dissimilarity[i * n];
      for (Index j = 0; j < n; ++j) {
        if (j == i) continue;
        const double dx = pts[i].x - pts[j].x, dy = pts[i].y - pts[j].y;
        double dist = std::sqrt(dx * dx + dy * dy);
        if (dist < 1e-12) dist = 1e-12;
        const double pull = di[j] / dist;
        sx += wi[j] * (pts[j].x + pull * dx);
        sy += wi[j] * (pts[j].y + pull * dy);
        sw += wi[j];
      }
      if (sw > 0) pts[i] = Point{sx / sw, sy / sw};
    }
  }
}

std::vector<Point> classical_mds(const std::vector<double>& dissimilarity, int size) {
  std::vector<Point> pts = torgerson(dissimilarity, size);
  scale_to_unit(pts);
  return pts;
}

std::vector<Point> map_layout(const std::vector<double>& dissimilarity, int size) {
  std::vector<Point> pts = torgerson(dissimilarity, size);
  refine_stress(dissimilarity, size, pts, 50);
  scale_to_unit(pts);
  return pts;
}

}  // namespace tavix::prep
