// Class weighting, a section of TAVIX (floor 4, analysis): the classification
// records of the window's patents turned into one weight per class of the
// level, by fractional counting (1 / (k + 1) per record for a patent with k
// records), then normalised as the base-2 logarithm of 1 + the weight.
//
// Every addition is stored into the field, so the running sum is rounded to
// WEIGHT's decimals after each step; the order of the walk (patents in NR
// order, their records in record order) decides the last decimal.
#include "analysis/language.h"
#include "analysis/sections.h"
#include "forms/forms.h"
#include "forms/names.h"

namespace tavix {

using namespace names;
using namespace literals;

// clang-format off
void class_weighting(Procedure& p, const Level& level) {
  const int o = level.weighting_lines;
  // The walk over the classification records, patent group by patent group.
  p.at(116 + o); dbselectarea("1");
  p.at(117 + o); dbgotop();
  if (!forms::weighting(p, level))  // the set-level form, where it can run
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
