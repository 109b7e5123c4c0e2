// The colours and names of a base map's clusters, the same on every map.
#include "view/clusters.h"

#include <array>

#include "view/mapfile.h"

namespace tavix::view {
namespace {

// The first eight are the sections' colours of old; the twelve after them
// were chosen one by one as far (in CIELAB) from those before as the others,
// none pale, none grey: no two of the twenty lie closer than about 30.
constexpr std::array<const char*, ClusterKey::kPalette> kColours = {
    "#4e79a7", "#f28e2b", "#e15759", "#76b7b2", "#59a14f", "#b8a03a", "#b07aa1",
    "#ff9da7", "#3c3cd8", "#d83cbe", "#66411c", "#3cd83c", "#6a2c7f", "#4b6fd8",
    "#23664a", "#7f2c41", "#a7cc39", "#4bd8a9", "#d84b86", "#59661c"};

constexpr std::array<const char*, 8> kSections = {"A  Human necessities",
                                                  "B  Operations; transporting",
                                                  "C  Chemistry; metallurgy",
                                                  "D  Textiles; paper",
                                                  "E  Fixed constructions",
                                                  "F  Mechanical engineering",
                                                  "G  Physics",
                                                  "H  Electricity"};

}  // namespace

ClusterKey::ClusterKey(const std::set<std::int64_t>& clusters, bool sections)
    : sections_(sections) {
  for (std::int64_t c : clusters)
    if (c != kAbsentCluster) clusters_.push_back(c);
  // Sections keep their own colours whichever of them occur.
  for (size_t i = 0; i < clusters_.size(); ++i)
    rank_[clusters_[i]] = sections_ ? static_cast<size_t>(clusters_[i] - 1) : i;
}

std::string ClusterKey::colour(std::int64_t cluster) const {
  if (cluster == kAbsentCluster) return kAbsentColour;
  auto it = rank_.find(cluster);
  // A cluster the key was not told of (it cannot be, but a map file may
  // hold anything) takes the colour after the known ones.
  size_t rank = it != rank_.end() ? it->second : clusters_.size();
  return kColours[rank % kColours.size()];
}

std::string ClusterKey::name(std::int64_t cluster) const {
  if (cluster == kAbsentCluster) return "absent in this window";
  if (sections_ && cluster >= 1 && cluster <= 8) return kSections[static_cast<size_t>(cluster - 1)];
  return "cluster " + std::to_string(cluster);
}

std::string ClusterKey::repeat_note() const {
  if (clusters_.size() <= kColours.size()) return {};
  std::string first = std::to_string(clusters_.front());
  std::string twentieth = std::to_string(clusters_[kColours.size() - 1]);
  std::string next = std::to_string(clusters_[kColours.size()]);
  return std::to_string(clusters_.size()) + " clusters, " + std::to_string(kColours.size()) +
         " colours: from cluster " + next + " on, the colours of clusters " + first + "-" +
         twentieth + " come again";
}

bool clusters_are_sections(const std::map<std::int64_t, std::string>& code_by_id,
                           const std::map<std::int64_t, std::int64_t>& cluster_by_id) {
  size_t known = 0;
  for (const auto& [id, cluster] : cluster_by_id) {
    if (cluster == kAbsentCluster) continue;
    auto code = code_by_id.find(id);
    if (code == code_by_id.end() || code->second.empty()) continue;
    char section = code->second[0];
    if (section < 'A' || section > 'H' || cluster != section - 'A' + 1) return false;
    ++known;
  }
  return known > 0;
}

}  // namespace tavix::view
