// gendata: the classification the generated data sets are drawn from.
//
// The catalogue holds the 124 three-character classes and the 630
// four-character subclasses of the base map, in the order the base map lists
// them, with short labels, their sections, a popularity for each subclass
// (real patent data piles up in a few subclasses) and the technology fields
// that tie subclasses of different sections together, so that the codes of
// one patent cluster the way real co-classification does.
#pragma once

#include <string>
#include <vector>

#include "prep/ipc_classes.h"

namespace gendata {

inline constexpr int kClassCount = tavix::prep::kClassCount;
inline constexpr int kSubclassCount = tavix::prep::kSubclassCount;

struct IpcClass {
  std::string code;   // "A01"
  std::string label;  // at most 40 characters
  int section = 0;    // 1 (A) .. 8 (H)
  int first_subclass = 0;
  int subclass_count = 0;
};

struct IpcSubclass {
  std::string code;  // "A01B"
  std::string label;
  int cls = 0;            // index into classes
  double popularity = 0;  // relative share of codes, Zipf-like over a fixed ranking
  int group_span = 0;     // how many main groups its codes spread over
};

// How the titles of a field's patents are worded.
enum class TitleKind { Chemical, Biological, Mechanical, Electrical, Method };

struct TechField {
  std::string name;
  TitleKind kind = TitleKind::Mechanical;
  double weight = 1;         // share of patents at the start of the period
  double trend = 0;          // log growth of that share over the whole period
  std::vector<int> members;  // subclass indices
  std::vector<int> related;  // field indices
};

struct Catalogue {
  std::vector<IpcClass> classes;        // kClassCount, base-map order
  std::vector<IpcSubclass> subclasses;  // kSubclassCount, base-map order
  std::vector<TechField> fields;
  std::vector<int> home_field;  // per subclass: the first field that holds it
};

// The one catalogue (built on first use; never changes).
const Catalogue& catalogue();

}  // namespace gendata
