// A base map made from data: cos_ipc3.dbf, cos_ipc4.dbf and ipc.dbf, for a
// user without a published one.
//
// tavix-prep (floor 4, companion), on the table store. The similarity of two
// classes is the cosine of their co-classification profiles: a class's
// profile has one entry per patent of ti.dbf, how many of the patent's codes
// in intclass.dbf fall into the class (its first three characters, or four
// for a subclass, as a run reads them); codes of unknown patents do not
// count, as they do not in a run. Positions come from classical scaling of
// the dissimilarities 1 - cosine refined by stress majorisation
// (prep/layout.h; deterministic). Clusters are the eight IPC sections
// (A = 1 ... H = 8), or with `clusters` N groups of nearby classes on each
// level's map (prep/clusters.h); labels and codes are the bundled list
// (prep/ipc_classes.h). Memory: 16 bytes per code of the tables read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavix::prep {

struct BasemapOptions {
  std::string from = ".";  // ti.dbf and intclass.dbf
  std::string out = ".";   // where the three tables go (main: the directory named)
  bool force = false;      // replace them where they exist
  int clusters = 0;        // 0: the IPC sections; else that many clusters by place
};

inline constexpr int kMostClusters = 124;  // each class could be one

struct BasemapSummary {
  std::uint64_t patents = 0, codes = 0, counted = 0;  // codes of patents of ti.dbf
  std::uint64_t on_map[2] = {0, 0};                   // of those, codes finding a class, a subclass
  int classes_with_patents[2] = {0, 0};
  std::vector<std::string> written;
};

// PrepError, with nothing written, when it cannot.
BasemapSummary make_base_map(const BasemapOptions& o);
std::string basemap_text(const BasemapOptions& o, const BasemapSummary& s);

}  // namespace tavix::prep
