// Whether the set-level paths may run, and how often each did.
#include "table/setlevel.h"

#include <cstdlib>
#include <cstring>

namespace tavix {

namespace detail {
int g_set_level = -1;
}

void read_form_setting() {
  const char* v = std::getenv("TAVIX_STATEMENT_FORMS");
  const bool forced = v != nullptr && v[0] != '\0' && std::strcmp(v, "0") != 0;
  detail::g_set_level = forced ? 0 : 1;
}

SetLevelCounts& set_level_counts() {
  static SetLevelCounts counts;
  return counts;
}

}  // namespace tavix
