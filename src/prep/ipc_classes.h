// The classes of the bundled base map: the 124 three-character IPC classes
// and the 630 four-character subclasses, with a short label each.
//
// tavix-prep (floor 4, companion). The base map tavix-prep makes and the
// sample-data generator both take their classes from here, in this order:
// every class, then every subclass, grouped by class, sections A to H.
//
// What the list is, and no more: the labels are short English wordings
// written for this project, not the official IPC titles (at most 40
// characters, to fit a label field). The codes follow the IPC as of edition
// 2023.01 (the first to hold H10B, H10K and H10N); the residual "99"
// classes of each section are not on the map.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavix::prep {

inline constexpr int kClassCount = 124;
inline constexpr int kSubclassCount = 630;
inline constexpr int kBaseMapRecords = kClassCount + kSubclassCount;
// The IPC edition the codes follow, as the README and the help name it.
inline constexpr const char* kIpcEdition = "2023.01";

struct BaseMapClass {
  std::string code;   // "A01" or "A01B"
  std::string label;  // at most 40 characters
  int section = 0;    // 1 (A) .. 8 (H): the cluster of the base map
};

// The 754 classes in base-map order: records 1-124 the classes, 125-754
// the subclasses (built on first use; never changes).
const std::vector<BaseMapClass>& base_map_classes();

// The index in base_map_classes() of the class or subclass `code` (three or
// four characters, compared byte for byte), or -1.
int base_map_index(std::string_view code);

}  // namespace tavix::prep
