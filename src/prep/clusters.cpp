// Clusters of a base map by the classes' places (k-means, prep/clusters.h).
#include "prep/clusters.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace tavix::prep {
namespace {

double distance2(const Point& a, const Point& b) {
  const double dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

// The point farthest from every centre so far (the first of equals).
std::size_t farthest(const std::vector<Point>& points, const std::vector<Point>& centres) {
  std::size_t best = 0;
  double best_d = -1;
  for (std::size_t i = 0; i < points.size(); ++i) {
    double d = std::numeric_limits<double>::max();
    for (const Point& c : centres) d = std::min(d, distance2(points[i], c));
    if (d > best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}

}  // namespace

std::vector<int> map_clusters(const std::vector<Point>& points, int count) {
  const std::size_t n = points.size();
  const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(std::max(count, 1)), n);
  std::vector<int> of(n, 0);
  if (k == 0) return of;

  // Spread-out starts: the point nearest the middle, then each time the
  // point farthest from the starts so far.
  Point middle;
  for (const Point& p : points) {
    middle.x += p.x / static_cast<double>(n);
    middle.y += p.y / static_cast<double>(n);
  }
  std::size_t nearest = 0;
  for (std::size_t i = 1; i < n; ++i)
    if (distance2(points[i], middle) < distance2(points[nearest], middle)) nearest = i;
  std::vector<Point> centres = {points[nearest]};
  while (centres.size() < k) centres.push_back(points[farthest(points, centres)]);

  for (int round = 0; round < 100; ++round) {
    bool moved = false;
    for (std::size_t i = 0; i < n; ++i) {
      int best = 0;
      for (std::size_t c = 1; c < k; ++c)
        if (distance2(points[i], centres[c]) <
            distance2(points[i], centres[static_cast<std::size_t>(best)]))
          best = static_cast<int>(c);
      moved = moved || of[i] != best;
      of[i] = best;
    }
    std::vector<Point> sum(k);
    std::vector<std::size_t> size(k, 0);
    for (std::size_t i = 0; i < n; ++i) {
      const auto c = static_cast<std::size_t>(of[i]);
      sum[c].x += points[i].x;
      sum[c].y += points[i].y;
      ++size[c];
    }
    for (std::size_t c = 0; c < k; ++c) {
      if (size[c] > 0) {
        centres[c] = {sum[c].x / static_cast<double>(size[c]),
                      sum[c].y / static_cast<double>(size[c])};
        continue;
      }
      // A cluster left without points starts again at the point lying
      // farthest from its own cluster's centre.
      std::size_t far = 0;
      double far_d = -1;
      for (std::size_t i = 0; i < n; ++i) {
        double d = distance2(points[i], centres[static_cast<std::size_t>(of[i])]);
        if (d > far_d && size[static_cast<std::size_t>(of[i])] > 1) {
          far_d = d;
          far = i;
        }
      }
      --size[static_cast<std::size_t>(of[far])];
      of[far] = static_cast<int>(c);
      size[c] = 1;
      centres[c] = points[far];
      moved = true;
    }
    if (!moved && round > 0) break;
  }

  // Numbers by size, the largest first; equal sizes by their first point.
  std::vector<std::size_t> size(k, 0), first(k, n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<std::size_t>(of[i]);
    ++size[c];
    first[c] = std::min(first[c], i);
  }
  std::vector<std::size_t> order(k);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return size[a] != size[b] ? size[a] > size[b] : first[a] < first[b];
  });
  std::vector<int> number(k);
  for (std::size_t r = 0; r < k; ++r) number[order[r]] = static_cast<int>(r) + 1;
  for (int& c : of) c = number[static_cast<std::size_t>(c)];
  return of;
}

}  // namespace tavix::prep
