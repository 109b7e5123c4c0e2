// Which form the loops take.
#include "analysis/forms.h"

#include <cstdlib>
#include <cstring>

namespace tavix {

FormCounts& form_counts() {
  static FormCounts counts;
  return counts;
}

bool set_level_forms() {
  const char* v = std::getenv("TAVIX_STATEMENT_FORMS");
  return v == nullptr || v[0] == '\0' || std::strcmp(v, "0") == 0;
}

}  // namespace tavix
