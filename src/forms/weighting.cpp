// The walk of class weighting at once (floor 3, forms): TAVIX lines
// 118-141, or 267-290 at the four-character level.
//
// The plan: the window's patent groups come from the two orders (the
// groups whose window test D->NR == NR holds, in NR order); each
// classification record's class is where the seek of SUBSTR(INTCLASS, 1, L)
// in vos.dbf lands (the codes in the order's positions, their seek
// landings); the additions WEIGHT := WEIGHT + 1 / N, COUNT := COUNT + 1 are
// made in the walk's order, each rounded as its store rounds it (running
// sums), and stored. When a condition does not hold, or a sum would not fit
// its field (the walk raises its data width error there), nothing has
// changed and the statements run.
//
// What the walk leaves, as its statements leave it:
//   - VNR, VRECNO and N of its last patent group, and in VIPC3 (VIPC4) the
//     code of that group's last record;
//   - vos.dbf where the seek of that code left it;
//   - the classification records past their last one, their area current;
// where it took no step (no classification record), nothing at all.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/poll.h"
#include "core/valueops.h"
#include "forms/forms.h"
#include "forms/names.h"
#include "table/columns.h"
#include "table/join.h"
#include "table/landings.h"
#include "table/setlevel.h"
#include "table/sums.h"
#include "table/tablestore.h"

namespace tavix::forms {

using namespace names;
using namespace literals;

namespace {

constexpr std::uint32_t kNotYet = 0xFFFFFFFFu;

// What the walk leaves (see above).
struct WalkEnd {
  bool stepped = false;       // the walk took a step
  bool grouped = false;       // ... and a patent group
  std::uint32_t first = 0;    // the first record of the last group
  std::uint32_t records = 0;  // its records, k
  std::string code;           // the code of its last record
  std::uint32_t landing = 0;  // where the seek of that code lands (0: it fails)
};

void leave(const WalkLevel& level, WorkArea& classification, WorkArea& vos, const WalkEnd& end) {
  select_area(classification);
  if (end.grouped) {
    assign(VNR, field_value_at(classification, end.first, NR));
    assign(VRECNO, Value::integer(end.first));
    assign(N, Value::integer(std::int64_t{end.records} + 1));
    assign(level.vipc, Value::chr(end.code));
    place_as_sought(vos, end.landing);
  }
  if (end.stepped) go_past_end(classification);
}

bool weigh(Procedure& p, const WalkLevel& level) {
  const int o = level.weighting_lines;
  WorkArea& classification = current_area();
  WorkArea& vos = work_area(2);
  // The names the walk assigns and reads besides the fields are variables
  // in both areas.
  if (!names_are_variables(classification, {VNR, VRECNO, N, level.vipc}) ||
      !names_are_variables(vos, {N, level.vipc}))
    return false;
  p.at(119 + o);
  const std::optional<RelatedGroups> patents = related_groups(classification, "D", NR);
  if (!patents) return false;
  WalkEnd end;
  end.stepped = !eof();  // the area has no repositioning pending (related_groups)
  const std::optional<CodesInOrder> codes =
      prefix_codes_in_order(classification, INTCLASS, level.length);
  if (!codes) return false;
  p.at(135 + o);
  std::optional<SeekLandings> classes = SeekLandings::of(vos);
  std::optional<FieldSums> sums = FieldSums::of(vos, {WEIGHT, COUNT});
  if (!classes || !sums) return false;
  const FieldSums::Column weight = sums->column(WEIGHT);
  const FieldSums::Column count = sums->column(COUNT);
  // Where the seek of each code lands, by code id (0: it fails); the
  // landings of the window's records in the walk's order, and the share
  // each adds: its patent's, 1 / N with N = k + 1, by k.
  std::vector<std::uint32_t> landing_of(codes->texts(), kNotYet);
  std::vector<std::uint32_t> landings;
  std::vector<std::uint32_t> sizes;
  std::vector<Value> share_of;
  for (const RelatedGroup& g : patents->groups()) {
    while (share_of.size() <= g.count)
      share_of.push_back(1_n / Value::integer(static_cast<std::int64_t>(share_of.size()) + 1));
    for (std::size_t pos = g.first; pos < g.first + g.count; ++pos) {
      const std::uint32_t id = codes->id_at(pos);
      std::uint32_t& c = landing_of[id];
      if (c == kNotYet) c = classes->landing(id, codes->text(id));
      landings.push_back(c);
      sizes.push_back(g.count);
    }
    poll_tick();
  }
  // What the seeks' landings raise comes from the seek's line; what the sums
  // raise, from the additions'.
  p.at(137 + o);
  // The two fields' sums are apart: each takes its additions in the walk's order.
  if (!sums->add_each(landings.data(), sizes.data(), landings.size(), weight, share_of) ||
      !sums->add_each(landings.data(), landings.size(), count, 1_n))
    return false;
  if (!patents->groups().empty()) {
    const RelatedGroup& g = patents->groups().back();
    const std::uint32_t code = codes->id_at(g.first + g.count - 1);
    end.grouped = true;
    end.first = patents->record_at(g.first);
    end.records = g.count;
    end.code = std::string(codes->text(code));
    end.landing = classes->landing(code, end.code);
  }
  sums->store();
  leave(level, classification, vos, end);
  return true;
}

}  // namespace

bool weighting(Procedure& p, const WalkLevel& level) {
  detail::seam("weighting");
  return run_set_level(SetLevelPath::WindowWalk, [&] { return weigh(p, level); });
}

}  // namespace tavix::forms
