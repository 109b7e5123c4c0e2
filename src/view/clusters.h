// The colours and names of a base map's clusters, the same on every map.
//
// tavix-view (picture program). A base map groups its classes in clusters
// (ipc.dbf's CLUSTER, a whole number; the map files show it for the classes
// present in a window, 1000 for the absent ones). When the clusters are the
// IPC sections (cluster 1 holds the classes of section A, ... 8 those of H)
// they are named by their sections; otherwise "cluster 7". Colours come from
// a palette of 20 chosen far apart; a cluster's colour follows
// its place among all clusters of the run, so a cluster has one colour on
// every map of both levels. More than 20 clusters share colours, and the
// key says which.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tavix::view {

// The colour of an absent class.
constexpr const char* kAbsentColour = "#9e9e9e";

class ClusterKey {
 public:
  ClusterKey() = default;
  // `clusters`: every cluster of the run (1000 left out); `sections`: they
  // are the IPC sections.
  ClusterKey(const std::set<std::int64_t>& clusters, bool sections);

  bool sections() const { return sections_; }
  const std::vector<std::int64_t>& clusters() const { return clusters_; }
  std::string colour(std::int64_t cluster) const;  // "#rrggbb"
  std::string name(std::int64_t cluster) const;    // "A  Human necessities", "cluster 7"
  // "" or what shares a colour ("clusters 21-40 repeat the colours of 1-20").
  std::string repeat_note() const;

  static constexpr size_t kPalette = 20;

 private:
  std::vector<std::int64_t> clusters_;  // ascending
  std::map<std::int64_t, size_t> rank_;
  bool sections_ = false;
};

// Whether clusters are the IPC sections: every class whose code and cluster
// are known (`code_by_id`, `cluster_by_id`, the absent cluster left out) is
// in the cluster of its section, and there is at least one.
bool clusters_are_sections(const std::map<std::int64_t, std::string>& code_by_id,
                           const std::map<std::int64_t, std::int64_t>& cluster_by_id);

}  // namespace tavix::view
