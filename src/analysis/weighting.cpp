// Class weighting, a section of TAVIX (floor 4, analysis): the classification
// records of the window's patents turned into one weight per class of the
// level, by fractional counting (1 / (k + 1) per record for a patent with k
// records), then normalised as the base-2 logarithm of 1 + the weight.
//
// Every addition is stored into the field, so the running sum is rounded to
// WEIGHT's decimals after each step; the order of the walk (patents in NR
// order, their records in record order) decides the last decimal.
#include "analysis/forms.h"
#include "analysis/language.h"
#include "analysis/names.h"
#include "analysis/sections.h"
#include "core/poll.h"
#include "table/derived.h"
#include "table/join.h"
#include "table/landings.h"
#include "table/sums.h"

namespace tavix {

using namespace names;
using namespace literals;

namespace {

// The walk of lines 118-141 carried out at once (forms.h). The window's
// patent groups come from the two orders (table/join.h: the groups whose
// window test D->NR == NR holds, in NR order); each classification record's
// class is what the seek of SUBSTR(INTCLASS, 1, L) in vos.dbf finds
// (table/landings.h); and the additions WEIGHT := WEIGHT + 1 / N, COUNT :=
// COUNT + 1 are made in the walk's order, each rounded as its store rounds
// it (table/sums.h). Everything is worked out before anything is stored:
// when the walk's preconditions do not hold, or a store would not fit its
// field (the walk raises its data width error there), nothing has changed
// and false lets the statements run. Afterwards the work areas and the
// variables stand as the walk leaves them.
bool weigh_at_once(Procedure& p, const Level& level) {
  const int o = level.weighting_lines;
  WorkArea& classification = current_area();
  WorkArea& vos = work_area(2);
  p.at(119 + o);
  std::vector<RelatedGroup> groups;
  if (!related_groups(classification, "D", NR, groups)) return false;
  const auto codes = field_prefixes(classification, INTCLASS, level.length);
  p.at(135 + o);
  SeekLandings classes(vos);
  FieldSums sums(vos, {WEIGHT, COUNT});
  if (codes == nullptr || !classes.valid() || !sums.valid()) return false;
  const Order& order = classification.controlling->order;
  p.at(137 + o);
  for (const RelatedGroup& g : groups) {
    const Value share = 1_n / Value::integer(g.count + 1);  // 1 / N, N = k + 1
    for (std::size_t pos = g.first; pos < g.first + g.count; ++pos) {
      const std::uint32_t code = codes->of_record[order.recno_at(pos)];
      const std::uint32_t c = classes.landing(code, codes->texts[code]);
      if (c != 0 && !(sums.add(c, 0, share) && sums.add(c, 1, 1_n))) return false;
      poll_tick();
    }
  }
  sums.store();

  // clang-format off
  // What the walk leaves: the variables of its last group, vos.dbf where
  // the last seek left it, the classification records past their end.
  if (!groups.empty()) {
    const RelatedGroup& g = groups.back();
    const std::uint32_t last = order.recno_at(g.first + g.count - 1);
    p.at(120 + o); dbgoto(order.recno_at(g.first)); assign(VNR, get(NR));
    p.at(125 + o); assign(VRECNO, recno());
    p.at(126 + o); assign(N, g.count + 1);
    p.at(133 + o); assign(level.vipc, Value::chr(codes->texts[codes->of_record[last]]));
    p.at(134 + o); dbselectarea("2");
    p.at(135 + o); dbseek(get(level.vipc));
    p.at(140 + o); dbselectarea("1");
  }
  if (!order.empty()) {
    p.at(141 + o); dbgoto(order.recno_at(order.size() - 1)); dbskip(1);
  }
  // clang-format on
  return true;
}

// The set-level form when it runs and can, counted (forms.h).
bool weighed_at_once(Procedure& p, const Level& level) {
  const bool done = set_level_forms() && weigh_at_once(p, level);
  ++(done ? form_counts().set_level : form_counts().statements);
  return done;
}

}  // namespace

// clang-format off
void class_weighting(Procedure& p, const Level& level) {
  const int o = level.weighting_lines;
  // The walk over the classification records, patent group by patent group.
  p.at(116 + o); dbselectarea("1");
  p.at(117 + o); dbgotop();
  if (!weighed_at_once(p, level))  // the set-level form (forms.h), where it can run
  while (p.at(118 + o), !eof()) {
    p.at(119 + o);
    if (!(aliased("D", NR) == get(NR))) {
      p.at(122 + o); dbskip(1);
      continue;
    }
    p.at(120 + o); assign(VNR, get(NR));
    p.at(125 + o); assign(VRECNO, recno());
    p.at(126 + o); assign(N, 1);
    while (p.at(127 + o), get(NR) == get(VNR) && !eof()) {
      p.at(128 + o); dbskip(1);
      p.at(129 + o); assign(N, get(N) + 1);
    }
    p.at(131 + o); dbgoto(get(VRECNO));
    while (p.at(132 + o), get(NR) == get(VNR) && !eof()) {
      p.at(133 + o); assign(level.vipc, substr(get(INTCLASS), 1, level.length));
      p.at(134 + o); dbselectarea("2");
      p.at(135 + o); dbseek(get(level.vipc));
      p.at(136 + o);
      if (found()) {
        p.at(137 + o); assign(WEIGHT, get(WEIGHT) + 1_n / get(N));
        p.at(138 + o); assign(COUNT, get(COUNT) + 1);
      }
      p.at(140 + o); dbselectarea("1");
      p.at(141 + o); dbskip(1);
    }
  }

  // Normalisation, in record order through the level filter.
  p.at(145 + o); dbselectarea("2");
  p.at(146 + o); ordlistclear();
  p.at(147 + o); dbgotop();
  while (p.at(148 + o), !eof()) {
    p.at(149 + o);
    if (greater(get(WEIGHT), 0_n)) {
      p.at(150 + o); assign(WEIGHT, log(get(WEIGHT) + 1) / log(2_n));
    } else {
      p.at(152 + o); assign(WEIGHT, 0.05_n);
      p.at(153 + o); assign(LABEL, " ");
      p.at(154 + o); assign(CLUSTER, 1000);
    }
    p.at(156 + o); dbskip(1);
  }
}
// clang-format on

}  // namespace tavix
