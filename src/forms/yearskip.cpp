// The skip over a window's first year at once (floor 3, forms): TAVIX
// lines 415-416.
//
// The plan: the records of the window's first year are a run of equal keys
// in fyear.ntx, which the seek of line 414 found the first of (runs of
// equal keys); the skips over them end where one skip from the run's last
// record ends. Where the run cannot be told from the keys, the statements
// run.
//
// What the walk leaves, as its statements leave it: ti2.dbf where one skip
// from the run's last record leaves it, its area current.
#include <cstdint>
#include <optional>

#include "forms/forms.h"
#include "forms/names.h"
#include "table/runs.h"
#include "table/setlevel.h"
#include "table/tablestore.h"

namespace tavix::forms {

using namespace names;

namespace {

bool skip_year(Procedure& p) {
  WorkArea& patents = current_area();
  p.at(415);
  const std::optional<std::size_t> last = last_of_run(patents, FYEAR, get(NYEAR));
  if (!last) return false;
  p.at(416);
  go_position(patents, *last);
  skip(patents, 1);
  return true;
}

}  // namespace

bool year_skip(Procedure& p) {
  detail::seam("year skip");
  return run_set_level(SetLevelPath::YearSkip, [&] { return skip_year(p); });
}

}  // namespace tavix::forms
