// The map-file reader: one window's classes of one level, as tavix wrote them.
//
// tavix-view (picture program). A map file (vos3<year>.txt, vos4<year>.txt)
// is the header line "id,label,x,y,normalized weight,cluster" ending in LF,
// then one line per class, id,"label",x,y,weight,cluster, ending in CR LF.
// The way tavix copies the lines leaves a few marks that are not errors: the
// last line may lack its line end, and a blank (or a byte 26) may follow the
// last line. Labels are quoted but not escaped, so a label may hold commas
// and quotes: the line is taken apart from both ends, the id being the first
// field and the four numbers the last four.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavix::view {

// The cluster tavix gives a class that no patent of the window hits.
constexpr std::int64_t kAbsentCluster = 1000;

struct MapClass {
  std::int64_t id = 0;
  std::string label;  // code page 437 bytes, as stored (blank for an absent class)
  double x = 0;
  double y = 0;
  double weight = 0;  // normalised weight; 0.05 for an absent class
  std::int64_t cluster = 0;
  int decimals = 0;  // of the weight as written: the field's decimals
  bool absent() const { return cluster == kAbsentCluster; }
};

// The classes of a map file's bytes. `shown` names the file in the messages
// of the ViewError thrown for a missing header or a malformed line (they say
// the line number, the header being line 1).
std::vector<MapClass> parse_map(std::string_view bytes, const std::string& shown);

// Reads and parses the map file at `path`.
std::vector<MapClass> read_map_file(const std::string& path, const std::string& shown);

}  // namespace tavix::view
