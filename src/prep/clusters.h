// Clusters of a base map drawn from the classes' places on it.
//
// tavix-prep (floor 4, companion), used by basemap and by the sample-data
// generator. A base map's CLUSTER is the IPC section by default. A map made
// by a mapping program groups its items by how near they lie instead, and
// its clusters are numbered from the largest down; --clusters N makes such
// a base map, each level grouped on its own map.
#pragma once

#include <vector>

#include "prep/layout.h"

namespace tavix::prep {

// Groups `points` into `count` clusters of nearby points (k-means from
// spread-out starts, the same points giving the same clusters) and numbers
// them 1..count by size, the largest first, equal sizes by their first
// point. Every number is used when there are at least `count` points.
// Returns each point's cluster number.
std::vector<int> map_clusters(const std::vector<Point>& points, int count);

}  // namespace tavix::prep
